/*
 * Answers a DISPLAY command in one of two ways. A command that shows a table returns the metadata
 * of a table already open and creates nothing. For the rest, `execute` collects the data the
 * listing needs, `listing` writes it as one SELECT, and the rows are stored in a new result table
 * that is then registered. The session's table names and options are copied out of the state
 * first, and the later steps work from that copy.
 */
#include "analytics/run/commands/display/display_command_planner.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "analytics/plan/sqlgen.hpp"
#include "analytics/run/results.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::display_command_planner {
namespace {

// The position counts only the rows that pass the name filter, so the record order starts at 0
// even when the one variable asked for comes late in the list.
std::string variables_listing(const DisplayCommand& command, const std::vector<VarInfo>& variables) {
    const auto* name = std::get_if<display::Name>(&command);
    std::string rows;
    std::size_t position = 0;
    for (const auto& variable : variables) {
        if (name != nullptr && !names::equal_ignore_ascii_case(variable.name, name->name)) {
            continue;
        }
        rows += (rows.empty() ? "" : ", ") + text::format("({}, {}, {}, {})", std::to_string(position++),
                                                          names::quote_literal(variable.name),
                                                          names::quote_literal(variable.value),
                                                          names::quote_literal(variable.kind));
    }
    // VALUES needs at least one row, so an empty listing is a SELECT with the same four columns
    // and a condition that is never true.
    if (rows.empty()) {
        return text::format("SELECT 0::BIGINT AS {}, NULL::VARCHAR AS NAME, NULL::VARCHAR AS VALUE, "
                            "NULL::VARCHAR AS TYPE WHERE false",
                            plan::WorkingNames().rn());
    }
    return text::format("SELECT * FROM (VALUES {}) AS vars({}, NAME, VALUE, TYPE)", rows,
                        plan::WorkingNames().rn());
}

} // namespace

// `execute` asks this before it calls `listing`, which has no branch of its own for these two
// commands.
bool shows_table(const DisplayCommand& command) {
    return std::holds_alternative<display::Overview>(command) ||
           std::holds_alternative<display::Table>(command);
}

std::string listing(const DisplayCommand& command, const ListingInput& input) {
    // The plain prefix is enough here because the listings choose their own column names.
    // `execute` must store the rows with the same default names, or the record-order column would
    // not be found.
    const std::string rn = plan::WorkingNames().rn();
    const Session& session = input.session;
    if (std::holds_alternative<display::Fields>(command)) {
        std::string rows;
        std::size_t position = 0;
        for (const auto& column : input.columns) {
            rows += (rows.empty() ? "" : ", ") + text::format("({}, {}, {})", std::to_string(position++),
                                                              names::quote_literal(column.name),
                                                              names::quote_literal(column.sql_type));
        }
        return text::format("SELECT * FROM (VALUES {}) AS fields({}, FIELD, TYPE)", rows, rn);
    }
    if (std::holds_alternative<display::Open>(command)) {
        // A missing secondary table is written as a bare NULL, not as quoted text, so the cell is
        // empty instead of reading "NULL".
        return text::format("SELECT 0 AS {}, {} AS PRIMARY_TABLE, {} AS SECONDARY_TABLE, {} AS OPTIONS", rn,
                            names::quote_literal(session.current),
                            session.secondary ? names::quote_literal(*session.secondary)
                                              : std::string("NULL"),
                            names::quote_literal(session.options));
    }
    if (std::holds_alternative<display::Relation>(command)) {
        return text::format("SELECT 0 AS {}, {} AS OPTIONS", rn, names::quote_literal(session.options));
    }
    if (std::holds_alternative<display::History>(command)) {
        return text::format("SELECT row_number() OVER (ORDER BY id)-1 AS {}, * FROM _meta.command_log", rn);
    }
    if (std::holds_alternative<display::Variables>(command) ||
        std::holds_alternative<display::Name>(command)) {
        return variables_listing(command, input.variables);
    }
    if (std::holds_alternative<display::Version>(command)) {
        return text::format("SELECT 0 AS {}, version() AS VERSION", rn);
    }
    if (std::holds_alternative<display::DateTime>(command)) {
        return text::format("SELECT 0 AS {}, current_timestamp AS DATETIME", rn);
    }
    // Whatever no branch above took ends here, so a new kind of command without its own branch
    // would come out as a free-space listing.
    return text::format("SELECT 0 AS {}, {}::UBIGINT AS FREE_BYTES", rn, std::to_string(input.free_bytes));
}

std::expected<std::uint64_t, analytics::error::CommandError> free_bytes(std::string_view database_path) {
    std::string directory = std::filesystem::path(database_path).parent_path().string();
    // A bare file name such as "data.db" has no parent path, and statvfs needs a directory to ask
    // about.
    if (directory.empty()) {
        directory = ".";
    }
    struct statvfs stats {};
    if (::statvfs(directory.c_str(), &stats) != 0) {
        return std::unexpected(analytics::error::CommandError::general(std::strerror(errno)));
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened before the product: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32
    // bits hold.
    return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

// `key` finds the session's entries in the state and is also the database path that `free_bytes`
// measures. `table` is the current table unless the state holds a primary table for that key.
executor::Statement execute(const DisplayCommand& command, db::Connection& conn, AnalyticsState& state,
                            std::string_view key, std::string_view table) {
    using analytics::error::CommandError;
    const auto failed = [](std::string message) {
        return std::unexpected(CommandError::general(std::move(message)));
    };
    ListingInput input;
    // The lambda returns copies, so nothing below points into the state's maps once the call is
    // over.
    input.session = state.locked([&](const StateInner& inner) {
        Session session{std::string(table), std::nullopt, ""};
        if (const auto it = inner.primary_tables.find(key); it != inner.primary_tables.end()) {
            session.current = it->second;
        }
        if (const auto it = inner.secondary_tables.find(key); it != inner.secondary_tables.end()) {
            session.secondary = it->second;
        }
        if (const auto it = inner.open_options.find(key); it != inner.open_options.end()) {
            session.options = it->second;
        }
        return session;
    });
    const Session& session = input.session;
    if (shows_table(command)) {
        const auto* shown = std::get_if<display::Table>(&command);
        const bool secondary = shown != nullptr && shown->type == TableType::Secondary;
        // This has to come before the name is chosen below, which dereferences the optional.
        if (secondary && !session.secondary) {
            return failed("No secondary table opened");
        }
        const std::string& name = secondary ? *session.secondary : session.current;
        auto meta = TRY(query::table_meta(conn, name));
        // No SQL was run to produce a result, so the statement text stays empty and nothing is
        // registered.
        return executor::StatementResult{
            executor::TableOutcome{name, std::move(meta), secondary ? "Secondary table" : "Primary table",
                                   false},
            "DISPLAY", ""};
    }
    // Only the data that the chosen listing reads is fetched. A failure here returns before a
    // result table has been picked or created.
    if (std::holds_alternative<display::Fields>(command)) {
        auto columns = TRY(query::columns(conn, session.current));
        input.columns = std::move(columns);
    } else if (std::holds_alternative<display::Variables>(command) ||
               std::holds_alternative<display::Name>(command)) {
        input.variables = state.variable_list(key);
    } else if (std::holds_alternative<display::Free>(command)) {
        auto free = TRY(free_bytes(key));
        input.free_bytes = free;
    }
    const auto next = TRY(results::next_result(conn));
    const auto& [target, number] = next;
    std::string statement =
        sqlgen::create_table_sql(listing(command, input), target.sql(), plan::WorkingNames());
    TRY(conn.execute(statement));
    // The metadata can be read only once the table exists, and its row count goes into the
    // registration that follows.
    auto meta = TRY(query::table_meta(conn, target.id()));
    TRY(results::register_result(conn, target, number, "DISPLAY", "DISPLAY", session.current,
                                 static_cast<std::int64_t>(meta.row_count)));
    return executor::StatementResult{executor::TableOutcome{target.id(), std::move(meta), "DISPLAY", false},
                                     "DISPLAY", std::move(statement)};
}

} // namespace analytics::commands::display_command_planner
