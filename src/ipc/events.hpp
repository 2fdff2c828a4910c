#pragma once
// What the commands that create or change tables share: recording a new table in the catalogue,
// the events the back end broadcasts with their payloads, and the run slots of command runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "ipc/operations.hpp"
#include "ipc/registry.hpp"
#include "store/catalog.hpp"

struct TablesChanged {
    std::string workspace_id;
    std::string folder_id;
    std::string table;
};

struct ImportComplete {
    std::string workspace_id;
    std::string folder_id;
    std::string table;
};

struct CommandQueue {
    std::string op_id;
    bool waiting = false;
};

void to_json(nlohmann::ordered_json& j, const TablesChanged& e);
void to_json(nlohmann::ordered_json& j, const ImportComplete& e);
void to_json(nlohmann::ordered_json& j, const CommandQueue& e);

namespace commands {

// Records a table that a command has just created. A failure only logs a warning: the table stays
// and is catalogued as "unknown" when it is next seen.
void record_table(db::Connection& connection, std::string_view table, const CatalogRecord& record);

namespace event {
inline const std::string tables_changed = "tables-changed";
inline const std::string import_complete = "import-complete";
inline const std::string command_queue = "command-queue";
inline const std::string import_progress = "import-progress";
inline const std::string export_progress = "export-progress";
} // namespace event

// The workspace and folder ids go out exactly as the request sent them.
void emit_tables_changed(const Context& ctx, const std::string& workspace_id, const std::string& folder_id,
                         const std::string& table);
void emit_import_complete(const Context& ctx, const std::string& workspace_id, const std::string& folder_id,
                          const std::string& table);

// The progress callback of the file imports: each call sends "import-progress" {done, total}.
std::function<void(std::uint64_t done, std::uint64_t total)> import_progress(const Context& ctx);

// Takes a run slot for a command run. A run that carries an operation id and has to wait sends
// "command-queue" {op_id, waiting: true} once, and {op_id, waiting: false} when it gets the slot;
// a run without an id waits silently. "Cancelled" when the run's operation is cancelled first.
Result<RunSlot> take_run_slot(const Context& ctx, const OpGuard& guard);

} // namespace commands
