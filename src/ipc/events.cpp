/*
 * Turns table, import and queue events into JSON and sends them through Context::emit, and holds
 * the shared steps for catalogue recording and run slots. Neither an event that fails to go out
 * nor a failed catalogue write reaches the command as an error; take_run_slot alone returns a
 * Result.
 */
#include "ipc/events.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

// The JSON library finds these overloads through the namespace of the event struct, so they stay
// beside the structs, outside commands.
void to_json(nlohmann::ordered_json& j, const TablesChanged& e) {
    j = nlohmann::ordered_json{
        {"workspace_id", e.workspace_id}, {"folder_id", e.folder_id}, {"table", e.table}};
}

void to_json(nlohmann::ordered_json& j, const ImportComplete& e) {
    j = nlohmann::ordered_json{
        {"workspace_id", e.workspace_id}, {"folder_id", e.folder_id}, {"table", e.table}};
}

void to_json(nlohmann::ordered_json& j, const CommandQueue& e) {
    j = nlohmann::ordered_json{{"op_id", e.op_id}, {"waiting", e.waiting}};
}

namespace commands {

void record_table(db::Connection& connection, std::string_view table, const CatalogRecord& record) {
    if (auto recorded = catalog::record(connection, table, record); !recorded) {
        logging::warn("commands", text::format("could not record catalog row for '{}': {}", table,
                                               recorded.error().message));
    }
}

void emit_tables_changed(const Context& ctx, const std::string& workspace_id, const std::string& folder_id,
                         const std::string& table) {
    ctx.emit(event::tables_changed, Ordered(TablesChanged{workspace_id, folder_id, table}));
}

void emit_import_complete(const Context& ctx, const std::string& workspace_id, const std::string& folder_id,
                          const std::string& table) {
    ctx.emit(event::import_complete, Ordered(ImportComplete{workspace_id, folder_id, table}));
}

std::function<void(std::uint64_t, std::uint64_t)> import_progress(const Context& ctx) {
    // ctx is captured by copy, so the callback does not depend on the caller's reference staying
    // alive.
    return [ctx](std::uint64_t done, std::uint64_t total) {
        ctx.emit(event::import_progress, Ordered{{"done", done}, {"total", total}});
    };
}

Result<RunSlot> take_run_slot(const Context& ctx, const OpGuard& guard) {
    bool waited = false;
    auto slot = ctx.state->run_slots->acquire(*guard.flag(), [&] {
        waited = true;
        if (guard.id()) {
            ctx.emit(event::command_queue, Ordered(CommandQueue{*guard.id(), true}));
        }
    });
    // A run that got its slot at once never sent waiting: true, so it sends no false either. One
    // that fails to get a slot sends no closing event.
    if (slot && waited && guard.id()) {
        ctx.emit(event::command_queue, Ordered(CommandQueue{*guard.id(), false}));
    }
    return slot;
}

} // namespace commands
