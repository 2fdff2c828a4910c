/*
 * Keeps a folder's saved scripts in one DuckDB table and turns them into JSON. Listing, loading,
 * saving and deleting first run ensure, which creates the schema and table unless the database is
 * read-only, and then work on the table by SQL; info_from_row decodes the result rows by column
 * position. A save checks and trims its input, inserts with version 1 or updates with version + 1,
 * and answers by reading the row back through get. When the caller sends a version, an update made
 * from an outdated copy changes no row and ends in a conflict message.
 */
#include "store/scripts.hpp"

#include <chrono>
#include <thread>

#include "base/names.hpp"
#include "base/string_list.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/table_names.hpp"

namespace {

// The order is a contract with info_from_row, which reads these columns by index 0 to 7; get
// appends body as index 8. A column added or moved here shifts those indexes.
constexpr std::string_view columns_list =
    "id, name, description, step_count, table_ids, version, created_at, updated_at";
// Counted by unicode::char_count on the trimmed name, so it is not a limit in bytes.
constexpr std::size_t max_name_chars = 160;
// How often (every 5 ms) a save that lost a race re-reads the row until the winner's commit shows.
constexpr int winner_waits = 200;

std::unexpected<Error> engine_failure(const Error& error) {
    return std::unexpected(Error{table_names::engine_text(error)});
}

// An empty value becomes an error that names the column, so a NULL version reads "Invalid column
// value at index: 5, name: version".
Result<std::int64_t> required_int(const db::QueryResult& rows, std::uint64_t col, std::uint64_t row) {
    auto value = rows.int64(col, row);
    if (!value) {
        return fail(text::format("Invalid column value at index: {}, name: {}", col, rows.column_name(col)));
    }
    return *value;
}

std::string not_found(std::string_view id) { return text::format("Script '{}' not found", id); }

std::string conflict(std::int64_t stored, std::int64_t sent) {
    return text::format(
        "Script was modified elsewhere (saved v{}, yours v{}). Reopen it to get the latest version.", stored,
        sent);
}

} // namespace

void to_json(nlohmann::ordered_json& j, const ScriptInfo& info) {
    j = nlohmann::ordered_json::object();
    j["id"] = info.id;
    j["name"] = info.name;
    // An absent description is written as null, so the key is present either way.
    j["description"] =
        info.description ? nlohmann::ordered_json(*info.description) : nlohmann::ordered_json();
    j["step_count"] = info.step_count;
    j["table_ids"] = info.table_ids;
    j["version"] = info.version;
    j["created_at"] = info.created_at;
    j["updated_at"] = info.updated_at;
}

void to_json(nlohmann::ordered_json& j, const Script& script) {
    // This call replaces j with a new object, so the body has to be added after it.
    to_json(j, script.info);
    j["body"] = script.body;
}

namespace scripts {

std::string table() { return text::format("{}.scripts", names::quote_ident("_meta")); }

namespace {

// A failed query counts as no table. The database filter keeps a table of the same name in another
// attached database from matching.
bool has_table(db::Connection& conn) {
    auto found =
        conn.query("SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() AND "
                   "schema_name = '_meta' AND table_name = 'scripts'");
    return found && found->int64(0, 0).value_or(0) > 0;
}

} // namespace

// Can run before each operation, and again on a retry, because both statements leave existing
// objects as they are.
Result<> ensure(db::Connection& conn) {
    if (conn.database()->read_only()) {
        return {}; // browsed as it is: a folder that never held scripts lists none
    }
    const std::string sql =
        text::format("CREATE SCHEMA IF NOT EXISTS {};\n"
                     "CREATE TABLE IF NOT EXISTS {} (\n"
                     "    id VARCHAR PRIMARY KEY, name VARCHAR NOT NULL, description VARCHAR,\n"
                     "    body VARCHAR NOT NULL, table_ids VARCHAR NOT NULL DEFAULT '[]',\n"
                     "    step_count INTEGER NOT NULL DEFAULT 0, version BIGINT NOT NULL,\n"
                     "    created_at BIGINT NOT NULL, updated_at BIGINT NOT NULL);",
                     names::quote_ident("_meta"), table());
    if (auto done = db::retry_on_conflict([&] { return conn.execute(sql); }); !done) {
        return engine_failure(done.error());
    }
    return {};
}

// The row must come from a SELECT that starts with columns_list. Only description may be NULL; one
// bad value fails the whole record.
Result<ScriptInfo> info_from_row(const db::QueryResult& rows, std::uint64_t row) {
    auto table_ids = rows.text(4, row);
    auto id = rows.text(0, row);
    auto name = rows.text(1, row);
    auto steps = rows.int64(3, row);
    if (!table_ids || !id || !name || !steps) {
        return fail("Invalid NULL value in a saved script");
    }
    auto version = required_int(rows, 5, row);
    auto created = required_int(rows, 6, row);
    auto updated = required_int(rows, 7, row);
    if (!version || !created || !updated) {
        // With several bad numbers, the first in column order is reported.
        return std::unexpected(!version ? version.error() : !created ? created.error() : updated.error());
    }
    // A negative step_count becomes 0 before the cast to unsigned; without the clamp, -1 would
    // turn into 4294967295.
    return ScriptInfo{std::move(*id),
                      std::move(*name),
                      rows.text(2, row),
                      static_cast<std::uint32_t>(std::max<std::int64_t>(*steps, 0)),
                      string_list::from_json_text(table_ids),
                      *version,
                      *created,
                      *updated};
}

Result<std::vector<ScriptInfo>> list(db::Connection& conn) {
    TRY(ensure(conn));
    // In a read-only database ensure creates nothing, so the table may be absent and the SELECT
    // below would fail.
    if (conn.database()->read_only() && !has_table(conn)) {
        return std::vector<ScriptInfo>{};
    }
    // The id breaks ties, so scripts whose names differ only in case keep a fixed order between
    // calls.
    auto rows = conn.query(text::format("SELECT {} FROM {} ORDER BY lower(name), id", columns_list, table()));
    if (!rows) {
        return engine_failure(rows.error());
    }
    std::vector<ScriptInfo> out;
    for (std::uint64_t i = 0; i < rows->row_count(); ++i) {
        auto info = TRY(info_from_row(*rows, i));
        out.push_back(std::move(info));
    }
    return out;
}

Result<Script> get(db::Connection& conn, std::string_view id) {
    TRY(ensure(conn));
    auto rows =
        conn.query_params(text::format("SELECT {}, body FROM {} WHERE id = ?", columns_list, table()), id);
    if (!rows) {
        return engine_failure(rows.error());
    }
    if (rows->row_count() == 0) {
        return fail(not_found(id));
    }
    auto info = TRY(info_from_row(*rows, 0));
    auto body = rows->text(8, 0);
    if (!body) {
        return fail("Invalid NULL value in a saved script");
    }
    return Script{std::move(info), std::move(*body)};
}

namespace {

// Checks the input, then takes the update path when an id is given and the insert path otherwise.
// The retries argument limits how often a versioned save may start over after losing to a save
// that never committed.
Result<Script> save_with_retries(db::Connection& conn, const ScriptSave& save, int retries) {
    TRY(ensure(conn));
    // Trimmed before the checks, so a name of blanks is refused as empty and the length limit
    // ignores outer spaces.
    const std::string name(unicode::trim(save.name));
    if (name.empty()) {
        return fail("Script name cannot be empty");
    }
    if (unicode::char_count(name) > max_name_chars) {
        return fail(text::format("Script name must be at most {} characters", max_name_chars));
    }
    TRY(names::refuse_nul(name, "script name"));
    // Only the syntax is checked; the text is bound to the statement as it came, not as a
    // reserialized copy.
    if (!nlohmann::json::accept(save.body)) {
        return fail("Script body is invalid JSON");
    }
    // A blank description is stored as NULL, the same as an absent one.
    std::optional<std::string> description;
    if (save.description) {
        std::string trimmed(unicode::trim(*save.description));
        if (!trimmed.empty()) {
            description = std::move(trimmed);
        }
    }
    const std::string table_ids = string_list::to_json_text(save.table_ids);
    const auto step_count = static_cast<std::int64_t>(save.step_count);
    const auto now = static_cast<std::int64_t>(names::now_ms());

    std::string id;
    if (save.id) {
        // Reading first gives a missing script its "not found" error and stops an already outdated
        // version before any write.
        auto existing = TRY(get(conn, *save.id));
        if (save.version && *save.version != existing.info.version) {
            return fail(conflict(existing.info.version, *save.version));
        }
        // The version test is part of the update itself, so of two saves that loaded the same
        // version only one can change the row.
        const std::string guard = save.version ? " AND version = ?" : "";
        // The database adds 1 to the stored version, so a save without a version also moves it on,
        // and other copies become outdated.
        const std::string sql =
            text::format("UPDATE {} SET name = ?, description = ?, body = ?, table_ids = ?,\n"
                         "step_count = ?, version = version + 1, updated_at = ?\n"
                         "WHERE id = ?{}",
                         table(), guard);
        // Values bind to the question marks in order; the version is passed only when the guard
        // added its own mark.
        auto updated = save.version ? conn.query_params(sql, name, description, save.body, table_ids,
                                                        step_count, now, *save.id, *save.version)
                                    : conn.query_params(sql, name, description, save.body, table_ids,
                                                        step_count, now, *save.id);
        // The engine refuses the slower of two concurrent updates of the row outright; for a
        // versioned save that is the same lost race as a changed version.
        const bool lost_race = !updated && save.version &&
                               updated.error().message.find("Conflict on update") != std::string::npos;
        if (!updated && !lost_race) {
            return engine_failure(updated.error());
        }
        // The race is tested first because a refused update holds an error and no row count to
        // read.
        if (lost_race || updated->rows_changed() == 0) {
            // The engine refuses the slower update while the faster one may still be committing, so
            // the row can read as the old version for a moment; the message must name the version
            // that won, never the caller's own.
            auto now_stored = get(conn, *save.id);
            // Waits at most 200 times 5 ms, about one second, and stops early when the version
            // changes or the read fails.
            for (int wait = 0; now_stored && save.version && now_stored->info.version == *save.version &&
                               wait < winner_waits;
                 ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                now_stored = get(conn, *save.id);
            }
            // If the script was deleted meanwhile, the error of get is returned here.
            const auto stored = TRY(std::move(now_stored));
            // For example, this save sent version 4, the faster one was about to write 5 but
            // rolled back, and the row still shows 4.
            if (save.version && stored.info.version == *save.version && retries > 0) {
                // The faster save never committed: this one may go ahead after all.
                return save_with_retries(conn, save, retries - 1);
            }
            return fail(conflict(stored.info.version, save.version.value_or(0)));
        }
        id = *save.id;
    } else {
        auto fresh = conn.query("SELECT CAST(uuid() AS VARCHAR)");
        if (!fresh) {
            return engine_failure(fresh.error());
        }
        id = fresh->text(0, 0).value_or("");
        // Both times bind the same value, so created_at equals updated_at until the first update.
        auto inserted = conn.query_params(
            text::format("INSERT INTO {} (id, name, description, body, table_ids, step_count, version,\n"
                         "created_at, updated_at)\n"
                         "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
                         table()),
            id, name, description, save.body, table_ids, step_count, now, now);
        if (!inserted) {
            return engine_failure(inserted.error());
        }
    }
    // Read back so that the caller receives the stored version, which its next save has to send.
    return get(conn, id);
}

} // namespace

Result<Script> save(db::Connection& conn, const ScriptSave& save) { return save_with_retries(conn, save, 3); }

Result<> delete_script(db::Connection& conn, std::string_view id) {
    TRY(ensure(conn));
    auto deleted = conn.query_params(text::format("DELETE FROM {} WHERE id = ?", table()), id);
    if (!deleted) {
        return engine_failure(deleted.error());
    }
    // The row count of the DELETE tells whether the script existed, so no separate lookup is
    // needed.
    if (deleted->rows_changed() == 0) {
        return fail(not_found(id));
    }
    return {};
}

} // namespace scripts
