// The one place where a parsed command meets its planner. A command family adds its planner here
// when it lands; until then its parser refuses the command, so planning never sees it.
#include "analytics/commands/planner.hpp"
#include "analytics/commands/types.hpp"

namespace analytics::commands {
namespace {

using Result = std::expected<planner::LegacyPlan, analytics::error::CommandError>;

// Visitor that hands a command's payload to the planner of its family. An overload naming a
// payload type beats the template for that type, so a family takes effect once its overload is
// added; without one the command still compiles and ends in the template. The context is held by
// reference and has to outlive the visit.
struct Planners {
    const planner::Context &context;

    Result operator()(CountCommand &&command) const {
        return count_command_planner::plan(std::move(command), context);
    }
    Result operator()(TotalCommand &&command) const {
        return total_command_planner::plan(std::move(command), context);
    }
    Result operator()(AgeCommand &&command) const {
        return age_command_planner::plan(std::move(command), context);
    }
    Result operator()(BenfordCommand &&command) const {
        return benford_command_planner::plan(std::move(command), context);
    }
    Result operator()(SummarizeCommand &&command) const {
        return summarize_command_planner::plan(std::move(command), context);
    }
    Result operator()(StatisticsCommand &&command) const {
        return statistics_command_planner::plan(std::move(command), context);
    }
    Result operator()(ClassifyCommand &&command) const {
        return classify_command_planner::plan(std::move(command), context);
    }
    Result operator()(StratifyCommand &&command) const {
        return stratify_command_planner::plan(std::move(command), context);
    }
    Result operator()(PivotCommand &&command) const {
        return pivot_command_planner::plan(std::move(command), context);
    }
    Result operator()(CrossTabCommand &&command) const {
        return cross_tab_command_planner::plan(std::move(command), context);
    }
    Result operator()(SortCommand &&command) const {
        return sort_command_planner::plan(std::move(command), context);
    }
    Result operator()(ExtractCommand &&command) const {
        return extract_command_planner::plan(std::move(command), context);
    }
    Result operator()(LocateCommand &&command) const {
        return locate_command_planner::plan(std::move(command), context);
    }
    Result operator()(CalculateCommand &&command) const {
        return calculate_command_planner::plan(std::move(command), context);
    }
    Result operator()(DefineFieldCommand &&command) const {
        return define_field_command_planner::plan(std::move(command), context);
    }
    // OPEN and DISPLAY have overloads of their own so that they answer with a different message
    // from the template's.
    Result operator()(OpenCommand &&) const { return session_command(); }
    Result operator()(DisplayCommand &&) const { return session_command(); }
    // Result carries analytics::error::CommandError, so the NotSupported error is turned into its
    // text and wrapped as a general one; callers can tell it only by the message.
    template <class Payload> Result operator()(Payload &&) const {
        return std::unexpected(analytics::error::CommandError::general(
            error::CommandError(error::Kind::NotSupported).to_string()));
    }

    static Result session_command() {
        return std::unexpected(
            analytics::error::CommandError::general("Session commands execute in their legacy modules"));
    }
};

} // namespace

// Moves the payload out, so the command shouldn't be used afterwards. The std::move also decides
// the overload: an lvalue payload can't bind to a parameter such as CountCommand &&, and every
// command would then end in the template as not supported.
Result Command::plan(const planner::Context &context) && {
    return std::visit(Planners{context}, std::move(variant()));
}

} // namespace analytics::commands
