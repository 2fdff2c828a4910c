// The one place where a parsed command meets its planner: every command that is not a session
// command needs a `plan` overload here, or this file does not compile.
#include "analytics/plan/commands/command_plan.hpp"

#include "analytics/lang/commands/types.hpp"
#include "analytics/plan/commands/age/age_command_planner.hpp"
#include "analytics/plan/commands/append/append_command_planner.hpp"
#include "analytics/plan/commands/benford/benford_command_planner.hpp"
#include "analytics/plan/commands/calculate/calculate_command_planner.hpp"
#include "analytics/plan/commands/classify/classify_command_planner.hpp"
#include "analytics/plan/commands/clean/clean_command_planner.hpp"
#include "analytics/plan/commands/cluster/cluster_command_planner.hpp"
#include "analytics/plan/commands/compute_interest/compute_interest_command_planner.hpp"
#include "analytics/plan/commands/count/count_command_planner.hpp"
#include "analytics/plan/commands/cross_tab/cross_tab_command_planner.hpp"
#include "analytics/plan/commands/define_field/define_field_command_planner.hpp"
#include "analytics/plan/commands/duplicates/duplicates_command_planner.hpp"
#include "analytics/plan/commands/extract/extract_command_planner.hpp"
#include "analytics/plan/commands/first_use/first_use_command_planner.hpp"
#include "analytics/plan/commands/fuzzy_dup/fuzzy_dup_command_planner.hpp"
#include "analytics/plan/commands/fuzzy_join/fuzzy_join_command_planner.hpp"
#include "analytics/plan/commands/gaps/gaps_command_planner.hpp"
#include "analytics/plan/commands/join/join_command_planner.hpp"
#include "analytics/plan/commands/locate/locate_command_planner.hpp"
#include "analytics/plan/commands/merge/merge_command_planner.hpp"
#include "analytics/plan/commands/pivot/pivot_command_planner.hpp"
#include "analytics/plan/commands/sample/sample_command_planner.hpp"
#include "analytics/plan/commands/sequence/sequence_command_planner.hpp"
#include "analytics/plan/commands/sort/sort_command_planner.hpp"
#include "analytics/plan/commands/statistics/statistics_command_planner.hpp"
#include "analytics/plan/commands/stratify/stratify_command_planner.hpp"
#include "analytics/plan/commands/summarize/summarize_command_planner.hpp"
#include "analytics/plan/commands/total/total_command_planner.hpp"
#include "analytics/plan/commands/transpose/transpose_command_planner.hpp"
#include "analytics/plan/commands/verify/verify_command_planner.hpp"

namespace analytics::commands {
namespace {

using Result = std::expected<analytics::plan::PlannedCommand, analytics::error::CommandError>;

// Picks the planner at compile time by overload resolution: the using-declarations gather
// functions of one name from separate namespaces into one overload set, and the static type C
// selects among them. A new planner therefore needs its include and its line in this list. Two
// overloads that fit a command equally well make the call ambiguous, which also stops the build.
template <class C> Result planned(C&& command, const planner::Context& context) {
    using age_command_planner::plan;
    using append_command_planner::plan;
    using benford_command_planner::plan;
    using calculate_command_planner::plan;
    using classify_command_planner::plan;
    using clean_command_planner::plan;
    using cluster_command_planner::plan;
    using compute_interest_command_planner::plan;
    using count_command_planner::plan;
    using cross_tab_command_planner::plan;
    using define_field_command_planner::plan;
    using duplicates_command_planner::plan;
    using extract_command_planner::plan;
    using first_use_command_planner::plan;
    using fuzzy_dup_command_planner::plan;
    using fuzzy_join_command_planner::plan;
    using gaps_command_planner::plan;
    using join_command_planner::plan;
    using locate_command_planner::plan;
    using merge_command_planner::plan;
    using pivot_command_planner::plan;
    using sample_command_planner::plan;
    using sequence_command_planner::plan;
    using sort_command_planner::plan;
    using statistics_command_planner::plan;
    using stratify_command_planner::plan;
    using summarize_command_planner::plan;
    using total_command_planner::plan;
    using transpose_command_planner::plan;
    using verify_command_planner::plan;
    // C is deduced as a plain type when the caller passes an rvalue, so the forward hands the
    // command on as an rvalue and an overload may take over its contents instead of copying them.
    return plan(std::forward<C>(command), context);
}

} // namespace

// Turns the runtime alternative held by the command into a static type and passes it to the
// matching planner. The caller should treat the command as used up afterwards, since a planner may
// have moved from it. Failures come back as the error side of Result.
Result plan_command(Command&& command, const planner::Context& context) {
    // The lambda names its return type because std::visit needs the same one for every
    // alternative, while the branches below return different types: a std::unexpected and a
    // Result.
    return std::visit(
        [&](auto&& alternative) -> Result {
            // The test has to be constexpr: the discarded branch is not instantiated, so session
            // commands need no plan overload. The reference is stripped first because decltype of
            // a forwarding reference is a reference type, not the command type itself.
            if constexpr (is_session_command<std::remove_cvref_t<decltype(alternative)>>) {
                // A session command that gets here is answered with an error value, without
                // touching the command or the context.
                return std::unexpected(analytics::error::CommandError::general(
                    "Session commands execute in their legacy modules"));
            } else {
                // Inside the lambda the alternative has a name and so is an lvalue; without the
                // move, C would be deduced as an lvalue reference and the planner would not
                // receive an rvalue.
                return planned(std::move(alternative), context);
            }
        },
        std::move(command.variant()));
}

} // namespace analytics::commands
