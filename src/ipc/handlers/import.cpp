// The import commands: listing sheets, staging a file in the workspace's staging database,
// previewing and checking it, committing it into a folder or discarding it, cancelling a staging,
// and the direct imports of a file or of JSON rows into a folder.
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "import/check_runs.hpp"
#include "import/import.hpp"
#include "import/import_json.hpp"
#include "import/staging.hpp"
#include "ipc/events.hpp"
#include "ipc/registry.hpp"
#include "store/folder.hpp"

namespace commands {

namespace {

using json::arg;
using json::opt;
using Text = std::string;
using Specs = std::vector<staging::ColumnSpec>;

constexpr const char* kStagingFile = ".staging.duckdb";

Result<std::filesystem::path> staging_path(const AppState& state, std::string_view workspace_id) {
    auto dir = TRY(state.store.dir(workspace_id));
    return dir / kStagingFile;
}

// A connection to a workspace's staging database, held with the workspace's staging lock shared so
// that no commit closes and attaches the file while it is in use.
struct StagingDb {
    std::shared_lock<std::shared_mutex> lock;
    db::Connection conn;
};

Result<StagingDb> open_staging(const AppState& state, std::string_view workspace_id, bool create) {
    auto path = TRY(staging_path(state, workspace_id));
    std::shared_lock lock(*staging::store_lock(path.string()));
    auto conn = TRY(state.connections->open(path, create));
    return StagingDb{std::move(lock), std::move(conn)};
}

Outcome stage_import(const Context& ctx, const Text& workspace_id, const Text& file_path,
                     const std::optional<Text>& sheet, const std::optional<staging::ReadOptions>& options) {
    auto staging_db = open_staging(*ctx.state, workspace_id, true);
    if (!staging_db) {
        return refuse(staging_db.error());
    }
    db::Connection& conn = staging_db->conn;
    ImportControl& imports = *ctx.state->imports;
    auto slot = imports.start(conn.interrupt_handle());
    if (!slot) {
        return refuse(slot.error());
    }
    // Only while this import holds the slot is nothing else staging here.
    (void)staging::cleanup(conn, imports.active());
    auto staged = import::stage_file(conn, file_path, view(sheet), imports.cancel_flag(),
                                     import_progress(ctx), options.value_or(staging::ReadOptions{}));
    if (staged) {
        imports.track(staged->staging_id);
    }
    return answer(staged);
}

struct Committed {
    staging::CommittedImport result;
    db::Connection folder;
};

// The wizard's commit. The staging file is closed and attached read-only to the folder database;
// the workspace's staging lock, held exclusively from the checkpoint to the detach, keeps a staging
// from writing the file meanwhile and a second commit from taking the same alias.
Result<Committed> commit_staged(const AppState& state, const std::filesystem::path& staging_db,
                                const std::filesystem::path& folder_db, const Text& staging_id,
                                const Text& table_name, const Specs& specs) {
    // The wizard's checks of this import still running answer nobody once the commit has begun;
    // they are stopped so that the lock below does not wait for their scans.
    auto closing = staging::CheckRuns::shared().close(staging_db.string(), staging_id);
    std::unique_lock lock(*staging::store_lock(staging_db.string()));
    {
        auto conn = TRY(state.connections->open(staging_db, false));
        TRY(conn.execute("CHECKPOINT"));
    }
    state.connections->close_connection(staging_db);
    auto folder = TRY(state.connections->open(folder_db, false));
    auto committed =
        TRY(staging::commit_attached(folder, staging_db.string(), staging_id, table_name, specs));
    auto dropped = [&]() -> Result<> {
        auto conn = TRY(state.connections->open(staging_db, false));
        return staging::discard(conn, staging_id);
    }();
    if (!dropped) {
        logging::warn("commands", text::format("could not drop staged import {}: {}", staging_id,
                                               dropped.error().message));
    }
    return Committed{std::move(committed), std::move(folder)};
}

Outcome commit_import(const Context& ctx, const Text& workspace_id, const Text& folder_id,
                      const Text& staging_id, const Text& table_name, const Specs& columns,
                      const std::optional<Text>& source_file, const std::optional<Text>& original_name,
                      const std::optional<Text>& description) {
    const AppState& state = *ctx.state;
    auto folder_db = folder::existing_db_path(state.store, workspace_id, folder_id);
    if (!folder_db) {
        return refuse(folder_db.error());
    }
    auto staging_db = staging_path(state, workspace_id);
    if (!staging_db) {
        return refuse(staging_db.error());
    }
    auto committed = commit_staged(state, *staging_db, *folder_db, staging_id, table_name, columns);
    if (!committed) {
        return refuse(committed.error());
    }
    const Text& table = committed->result.meta.table;
    record_table(
        committed->folder, table,
        CatalogRecord{"import", source_file, std::nullopt, std::nullopt, original_name, description});
    state.imports->untrack(staging_id);
    state.caches.changed(folder_db->string());
    emit_import_complete(ctx, workspace_id, folder_id, table);
    return Ordered(committed->result);
}

// A check superseded by a newer one of the same column, or of an import being committed, stops
// with "Conversion check cancelled"; the wizard keeps only the newest answer of each column anyway.
Outcome check_import_column(const Context& ctx, const Text& workspace_id, const Text& staging_id,
                            const Text& source, const ColumnKind& kind, const std::optional<Text>& format) {
    auto path = staging_path(*ctx.state, workspace_id);
    if (!path) {
        return refuse(path.error());
    }
    staging::CheckRuns& runs = staging::CheckRuns::shared();
    const auto run = runs.begin(path->string(), staging_id, source);
    auto checked = [&]() -> Result<convert::ColumnCheck> {
        if (run->cancelled().load()) {
            return fail(std::string(convert::kCheckCancelled));
        }
        auto staging_db = TRY(open_staging(*ctx.state, workspace_id, false));
        runs.attach(run, staging_db.conn.interrupt_handle());
        return staging::check_column(staging_db.conn, staging_id, source, kind, view(format),
                                     &run->cancelled());
    }();
    runs.end(run);
    if (!checked && run->cancelled().load()) {
        return refuse(Error{std::string(convert::kCheckCancelled)});
    }
    return answer(checked);
}

Outcome discard_import(const Context& ctx, const Text& workspace_id, const Text& staging_id) {
    ctx.state->imports->untrack(staging_id);
    auto path = staging_path(*ctx.state, workspace_id);
    if (!path) {
        return refuse(path.error());
    }
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) {
        return Ordered(nullptr);
    }
    auto staging_db = open_staging(*ctx.state, workspace_id, false);
    if (!staging_db) {
        return refuse(staging_db.error());
    }
    return answer(staging::discard(staging_db->conn, staging_id));
}

Outcome import_file_to_folder(const Context& ctx, FolderDb& db, const Text& workspace_id,
                              const Text& folder_id, const Text& file_path,
                              const std::optional<Text>& sheet) {
    ImportControl& imports = *ctx.state->imports;
    // The slot comes free as soon as the file is in, before the catalogue and the events.
    auto meta = [&]() -> Result<TableMeta> {
        auto slot = TRY(imports.start(db.conn.interrupt_handle()));
        return import::import_file(db.conn, file_path, view(sheet), imports.cancel_flag(),
                                   import_progress(ctx));
    }();
    if (!meta) {
        return refuse(meta.error());
    }
    record_table(db.conn, meta->table,
                 CatalogRecord{"import", file_path, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ctx.state->caches.changed(db.key);
    emit_import_complete(ctx, workspace_id, folder_id, meta->table);
    return Ordered(*meta);
}

Outcome create_table_from_rows(const Context& ctx, FolderDb& db, const Text& workspace_id,
                               const Text& folder_id, const Text& table_name,
                               const std::vector<import::RowColumn>& columns,
                               const std::vector<json::Object>& rows,
                               const std::optional<Text>& original_name,
                               const std::optional<Text>& description) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& row : rows) {
        values.push_back(row.value);
    }
    auto meta = import::import_rows(db.conn, table_name, columns, values);
    if (!meta) {
        return refuse(meta.error());
    }
    record_table(db.conn, meta->table,
                 CatalogRecord{"rows", std::nullopt, std::nullopt, std::nullopt, original_name, description});
    ctx.state->caches.changed(db.key);
    emit_tables_changed(ctx, workspace_id, folder_id, meta->table);
    return Ordered(*meta);
}

} // namespace

void register_import_commands(Registry& r) {
    add_pool_command(
        r, "list_sheets", [](const Context&, const Text& path) { return answer(import::list_sheets(path)); },
        arg<Text>("file_path"));
    add_pool_command(r, "stage_import", stage_import, arg<Text>("workspace_id"), arg<Text>("file_path"),
                     opt<Text>("sheet"), opt<staging::ReadOptions>("options"));
    add_pool_command(
        r, "preview_import",
        [](const Context& ctx, const Text& workspace_id, const Text& staging_id,
           const std::optional<std::uint64_t>& limit) {
            auto staging_db = open_staging(*ctx.state, workspace_id, false);
            if (!staging_db) {
                return refuse(staging_db.error());
            }
            return answer(staging::preview(staging_db->conn, staging_id, limit.value_or(50)));
        },
        arg<Text>("workspace_id"), arg<Text>("staging_id"), opt<std::uint64_t>("limit"));
    add_pool_command(r, "check_import_column", check_import_column, arg<Text>("workspace_id"),
                     arg<Text>("staging_id"), arg<Text>("source"), arg<ColumnKind>("kind"),
                     opt<Text>("format"));
    add_pool_command(r, "commit_import", commit_import, arg<Text>("workspace_id"), arg<Text>("folder_id"),
                     arg<Text>("staging_id"), arg<Text>("table_name"), arg<Specs>("columns"),
                     opt<Text>("source_file"), opt<Text>("original_name"), opt<Text>("description"));
    add_pool_command(r, "discard_import", discard_import, arg<Text>("workspace_id"), arg<Text>("staging_id"));
    r.add("cancel_import", Worker::Runtime, [](const Context& ctx, const json::Args&) -> Step {
        return Outcome(Ordered(ctx.state->imports->request_cancel()));
    });
    add_folder_command(r, "import_file_to_folder", import_file_to_folder, arg<Text>("file_path"),
                       opt<Text>("sheet"));
    add_folder_command(r, "create_table_from_rows", create_table_from_rows, arg<Text>("table_name"),
                       arg<std::vector<import::RowColumn>>("columns"), arg<std::vector<json::Object>>("rows"),
                       opt<Text>("original_name"), opt<Text>("description"));
}

} // namespace commands
