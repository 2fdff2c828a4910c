/*
 * Gathers the syntax trees of the commands into one variant and wraps it in a struct, so that a
 * parsed command can be held and passed on as a single value. Code that needs the concrete command
 * visits the result of variant(), as session() does to tell which commands are not planned. The
 * variant stores its alternatives in place and needs their complete types, which is why the header
 * includes the trees themselves.
 */
#pragma once
// The parsed form of one audit command, and the hand-over to its planner.
#include <expected>
#include <type_traits>
#include <variant>

#include "analytics/lang/commands/age/age_command.hpp"
#include "analytics/lang/commands/append/append_command.hpp"
#include "analytics/lang/commands/benford/benford_command.hpp"
#include "analytics/lang/commands/calculate/calculate_command.hpp"
#include "analytics/lang/commands/classify/classify_command.hpp"
#include "analytics/lang/commands/clean/clean_command.hpp"
#include "analytics/lang/commands/cluster/cluster_command.hpp"
#include "analytics/lang/commands/compute_interest/compute_interest_command.hpp"
#include "analytics/lang/commands/count/count_command.hpp"
#include "analytics/lang/commands/cross_tab/cross_tab_command.hpp"
#include "analytics/lang/commands/define_field/define_field_command.hpp"
#include "analytics/lang/commands/display/display_command.hpp"
#include "analytics/lang/commands/duplicates/duplicates_command.hpp"
#include "analytics/lang/commands/extract/extract_command.hpp"
#include "analytics/lang/commands/first_use/first_use_command.hpp"
#include "analytics/lang/commands/fuzzy_dup/fuzzy_dup_command.hpp"
#include "analytics/lang/commands/fuzzy_join/fuzzy_join_command.hpp"
#include "analytics/lang/commands/gaps/gaps_command.hpp"
#include "analytics/lang/commands/join/join_command.hpp"
#include "analytics/lang/commands/locate/locate_command.hpp"
#include "analytics/lang/commands/merge/merge_command.hpp"
#include "analytics/lang/commands/open/open_command.hpp"
#include "analytics/lang/commands/pivot/pivot_command.hpp"
#include "analytics/lang/commands/sample/sample_command.hpp"
#include "analytics/lang/commands/sequence/sequence_command.hpp"
#include "analytics/lang/commands/sort/sort_command.hpp"
#include "analytics/lang/commands/statistics/statistics_command.hpp"
#include "analytics/lang/commands/stratify/stratify_command.hpp"
#include "analytics/lang/commands/summarize/summarize_command.hpp"
#include "analytics/lang/commands/total/total_command.hpp"
#include "analytics/lang/commands/transpose/transpose_command.hpp"
#include "analytics/lang/commands/verify/verify_command.hpp"
#include "analytics/lang/error.hpp"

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

// Deriving from the variant adds no data but makes a distinct type. The inherited constructors let
// a concrete tree, such as a TotalCommand, turn into a Command directly.
struct Command : CommandVariant {
    using CommandVariant::CommandVariant;

    // Returns the base part by reference, without a copy, so that std::visit gets a plain
    // std::variant. The reference is valid only as long as this object.
    const CommandVariant& variant() const { return *this; }
    // Assigning through this reference changes the Command itself, including which alternative it
    // holds.
    CommandVariant& variant() { return *this; }

    // OPEN and DISPLAY: run by their own services rather than planned (see `is_session_command`).
    bool session() const {
        // Only the type of the held command matters, not its contents: const and reference are
        // stripped from it and the compile-time flag for that type is returned. A held
        // TotalCommand gives is_session_command<TotalCommand>. std::visit throws if the variant
        // was left without a value by a failed assignment.
        return std::visit(
            [](const auto& command) { return is_session_command<std::remove_cvref_t<decltype(command)>>; },
            variant());
    }
};

} // namespace analytics::commands
