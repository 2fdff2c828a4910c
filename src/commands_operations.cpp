#include "commands_registry.hpp"

namespace commands {

void register_operation_commands(Registry& registry) {
    // Answered on the dispatching thread: it only takes the registry's short lock, so it answers
    // while the work it cancels is still running.
    registry.add("cancel_operation", Worker::Dispatch,
                 [](const Context& ctx, const json::Args& args) -> Step {
                     auto read = args.read(json::arg<std::string>("op_id"));
                     if (!read) {
                         return refuse(read.error());
                     }
                     return Outcome(Ordered(ctx.state->operations->cancel(std::get<0>(*read))));
                 });
}

} // namespace commands
