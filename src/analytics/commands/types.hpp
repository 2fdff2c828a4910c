/*
 * Defines the single type that carries a parsed command of whatever kind from the parser to the
 * code that runs it. Each kind is an alternative of one variant, and Command wraps that variant
 * with the choice between the two ways to run: session commands go to their own services, the
 * others through plan. Callers therefore check session before they call plan. A new kind needs
 * both its header included and its type listed in the variant.
 */
#pragma once
// The parsed form of one audit command, and the hand-over to its planner.
#include <expected>
#include <variant>

#include "analytics/commands/age/age_command.hpp"
#include "analytics/commands/append/append_command.hpp"
#include "analytics/commands/benford/benford_command.hpp"
#include "analytics/commands/calculate/calculate_command.hpp"
#include "analytics/commands/classify/classify_command.hpp"
#include "analytics/commands/clean/clean_command.hpp"
#include "analytics/commands/cluster/cluster_command.hpp"
#include "analytics/commands/compute_interest/compute_interest_command.hpp"
#include "analytics/commands/count/count_command.hpp"
#include "analytics/commands/cross_tab/cross_tab_command.hpp"
#include "analytics/commands/define_field/define_field_command.hpp"
#include "analytics/commands/display/display_command.hpp"
#include "analytics/commands/duplicates/duplicates_command.hpp"
#include "analytics/commands/extract/extract_command.hpp"
#include "analytics/commands/first_use/first_use_command.hpp"
#include "analytics/commands/fuzzy_dup/fuzzy_dup_command.hpp"
#include "analytics/commands/fuzzy_join/fuzzy_join_command.hpp"
#include "analytics/commands/gaps/gaps_command.hpp"
#include "analytics/commands/join/join_command.hpp"
#include "analytics/commands/locate/locate_command.hpp"
#include "analytics/commands/merge/merge_command.hpp"
#include "analytics/commands/open/open_command.hpp"
#include "analytics/commands/pivot/pivot_command.hpp"
#include "analytics/commands/sample/sample_command.hpp"
#include "analytics/commands/sequence/sequence_command.hpp"
#include "analytics/commands/sort/sort_command.hpp"
#include "analytics/commands/statistics/statistics_command.hpp"
#include "analytics/commands/stratify/stratify_command.hpp"
#include "analytics/commands/summarize/summarize_command.hpp"
#include "analytics/commands/total/total_command.hpp"
#include "analytics/commands/transpose/transpose_command.hpp"
#include "analytics/commands/verify/verify_command.hpp"
#include "analytics/error.hpp"
#include "analytics/plan.hpp"

namespace analytics::commands::planner {
// A forward declaration is enough because plan takes the context by reference; code that builds or
// reads a Context needs its full definition.
struct Context;
} // namespace analytics::commands::planner

namespace analytics::commands {

// One alternative per command that has landed; the keywords of the others are refused by dispatch
// as not supported.
using CommandVariant =
    std::variant<BenfordCommand, TotalCommand, ExtractCommand, AgeCommand, CrossTabCommand, StatisticsCommand,
                 CalculateCommand, DefineFieldCommand, LocateCommand, CountCommand, ClassifyCommand,
                 StratifyCommand, SummarizeCommand, OpenCommand, DisplayCommand, SortCommand, PivotCommand,
                 GapsCommand, SequenceCommand, DuplicatesCommand, FuzzyDupCommand, FuzzyJoinCommand,
                 JoinCommand, MergeCommand, AppendCommand, FirstUseCommand, SampleCommand, ClusterCommand,
                 ComputeCommand, VerifyCommand, CleanCommand, TransposeCommand>;

// Derives from the variant and inherits its constructors, so a parser's result such as a
// TotalCommand converts straight to a Command. It adds no data of its own: the held alternative is
// the whole state. Since plan is qualified with &&, it can be called just on an expiring object,
// as in std::move(command).plan(context), and the command's contents shouldn't be relied on
// afterwards.
struct Command : CommandVariant {
    using CommandVariant::CommandVariant;

    // Exposes the plain base variant for std::visit and std::get_if, without a copy; the reference
    // lives as long as the Command.
    const CommandVariant& variant() const { return *this; }
    // Changes made through this reference, including assigning another alternative, change the
    // Command itself.
    CommandVariant& variant() { return *this; }

    // OPEN and DISPLAY: run by their own services rather than planned (see `is_session_command`).
    bool session() const;

    // Hands the command to its planner. A session command is never planned.
    std::expected<plan::PlannedCommand, analytics::error::CommandError>
    plan(const planner::Context& context) &&;
};

} // namespace analytics::commands
