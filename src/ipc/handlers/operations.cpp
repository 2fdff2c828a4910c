#include "ipc/registry.hpp"

namespace commands {

// Answered on the dispatching thread: it only takes the registry's short lock, which running work
// never holds for long, so it answers while the work it cancels is still running.
void register_operation_commands(Registry& registry) {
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
