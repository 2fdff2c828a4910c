#pragma once

#include <expected>
#include <variant>

#include "analytics/commands/age/age_command_parser.hpp"
#include "analytics/commands/append/append_command_parser.hpp"
#include "analytics/commands/benford/benford_command_parser.hpp"
#include "analytics/commands/calculate/calculate_command_parser.hpp"
#include "analytics/commands/classify/classify_command_parser.hpp"
#include "analytics/commands/clean/clean_command_parser.hpp"
#include "analytics/commands/cluster/cluster_command_parser.hpp"
#include "analytics/commands/compute_interest/compute_interest_command_parser.hpp"
#include "analytics/commands/count/count_command_parser.hpp"
#include "analytics/commands/cross_tab/cross_tab_command_parser.hpp"
#include "analytics/commands/define_field/define_field_command_parser.hpp"
#include "analytics/commands/display/display_command_parser.hpp"
#include "analytics/commands/duplicates/duplicates_command_parser.hpp"
#include "analytics/commands/extract/extract_command_parser.hpp"
#include "analytics/commands/first_use/first_use_command_parser.hpp"
#include "analytics/commands/fuzzy_dup/fuzzy_dup_command_parser.hpp"
#include "analytics/commands/fuzzy_join/fuzzy_join_command_parser.hpp"
#include "analytics/commands/gaps/gaps_command_parser.hpp"
#include "analytics/commands/join/join_command_parser.hpp"
#include "analytics/commands/locate/locate_command_parser.hpp"
#include "analytics/commands/merge/merge_command_parser.hpp"
#include "analytics/commands/open/open_command_parser.hpp"
#include "analytics/commands/pivot/pivot_command_parser.hpp"
#include "analytics/commands/sample/sample_command_parser.hpp"
#include "analytics/commands/sequence/sequence_command_parser.hpp"
#include "analytics/commands/sort/sort_command_parser.hpp"
#include "analytics/commands/statistics/statistics_command_parser.hpp"
#include "analytics/commands/stratify/stratify_command_parser.hpp"
#include "analytics/commands/summarize/summarize_command_parser.hpp"
#include "analytics/commands/total/total_command_parser.hpp"
#include "analytics/commands/transpose/transpose_command_parser.hpp"
#include "analytics/commands/verify/verify_command_parser.hpp"

namespace analytics::commands::planner {
struct Context;
struct LegacyPlan;
} // namespace analytics::commands::planner

namespace analytics::commands {

// The parsed form of one audit command: one alternative per command, in dispatch order.
using CommandVariant =
    std::variant<ClusterCommand, BenfordCommand, TotalCommand, DuplicatesCommand, GapsCommand, ExtractCommand,
                 AgeCommand, AppendCommand, VerifyCommand, CrossTabCommand, FuzzyDupCommand, MergeCommand,
                 StatisticsCommand, ComputeCommand, CalculateCommand, DefineFieldCommand, LocateCommand,
                 CountCommand, ClassifyCommand, JoinCommand, StratifyCommand, SummarizeCommand,
                 SequenceCommand, FuzzyJoinCommand, SampleCommand, OpenCommand, DisplayCommand, SortCommand,
                 TransposeCommand, PivotCommand, CleanCommand, FirstUseCommand>;

struct Command : CommandVariant {
    using CommandVariant::CommandVariant;

    const CommandVariant &variant() const { return *this; }
    CommandVariant &variant() { return *this; }

    // Hands the command to its planner; OPEN and DISPLAY are executed, never planned.
    std::expected<planner::LegacyPlan, analytics::error::CommandError>
    plan(const planner::Context &context) &&;
};

} // namespace analytics::commands
