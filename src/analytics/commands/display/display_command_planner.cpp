/*
 * Builds the SELECT text for each small DISPLAY listing from values the caller has already
 * gathered, so no query runs here. A caller tests shows_table first, because listing has no branch
 * for Overview or Table and would answer them with the free-space row. Each listing carries the
 * record-order column from sqlgen::rn(), counted from 0, and single-row answers set it to 0. The
 * one value read from the operating system is the free space, which free_bytes returns and
 * ListingInput then carries into listing.
 */
#include "analytics/commands/display/display_command_planner.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "analytics/sqlgen.hpp"
#include "names.hpp"
#include "text.hpp"

namespace analytics::commands::display_command_planner {
namespace {

// One loop serves both variants: a Name command filters by its name, ignoring ASCII case, while
// Variables leaves the pointer null and keeps every row.
std::string variables_listing(const DisplayCommand &command, const std::vector<Variable> &variables) {
    const auto *name = std::get_if<display::Name>(&command);
    std::string rows;
    std::size_t position = 0;
    for (const auto &variable : variables) {
        if (name != nullptr && !names::equal_ignore_ascii_case(variable.name, name->name)) {
            continue;
        }
        // The position advances only for rows that are kept, so the numbering has no holes: if
        // only the third variable matches, its row still gets 0.
        rows += (rows.empty() ? "" : ", ") + text::format("({}, {}, {}, {})", std::to_string(position++),
                                                          names::quote_literal(variable.name),
                                                          names::quote_literal(variable.value),
                                                          names::quote_literal(variable.kind));
    }
    // A VALUES list cannot be empty, so no variables or no match yields a typed SELECT with the
    // same four columns and no rows.
    if (rows.empty()) {
        return text::format("SELECT 0::BIGINT AS {}, NULL::VARCHAR AS NAME, NULL::VARCHAR AS VALUE, "
                            "NULL::VARCHAR AS TYPE WHERE false",
                            sqlgen::rn());
    }
    return text::format("SELECT * FROM (VALUES {}) AS vars({}, NAME, VALUE, TYPE)", rows, sqlgen::rn());
}

} // namespace

bool shows_table(const DisplayCommand &command) {
    return std::holds_alternative<display::Overview>(command) ||
           std::holds_alternative<display::Table>(command);
}

std::string listing(const DisplayCommand &command, const ListingInput &input) {
    const std::string rn = sqlgen::rn();
    const Session &session = input.session;
    if (std::holds_alternative<display::Fields>(command)) {
        std::string rows;
        std::size_t position = 0;
        for (const auto &column : input.columns) {
            rows += (rows.empty() ? "" : ", ") + text::format("({}, {}, {})", std::to_string(position++),
                                                              names::quote_literal(column.name),
                                                              names::quote_literal(column.sql_type));
        }
        return text::format("SELECT * FROM (VALUES {}) AS fields({}, FIELD, TYPE)", rows, rn);
    }
    // A missing secondary table becomes an unquoted SQL NULL, distinct from a table whose name is
    // the text NULL.
    if (std::holds_alternative<display::Open>(command)) {
        return text::format("SELECT 0 AS {}, {} AS PRIMARY_TABLE, {} AS SECONDARY_TABLE, {} AS OPTIONS", rn,
                            names::quote_literal(session.current),
                            session.secondary ? names::quote_literal(*session.secondary)
                                              : std::string("NULL"),
                            names::quote_literal(session.options));
    }
    if (std::holds_alternative<display::Relation>(command)) {
        return text::format("SELECT 0 AS {}, {} AS OPTIONS", rn, names::quote_literal(session.options));
    }
    // row_number() starts at 1, so one is subtracted to match the 0-based order of the other
    // listings.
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
    // Reached by Free once the other listing variants have returned; a new variant without its own
    // branch would also end up here.
    return text::format("SELECT 0 AS {}, {}::UBIGINT AS FREE_BYTES", rn, std::to_string(input.free_bytes));
}

std::expected<std::uint64_t, analytics::error::CommandError> free_bytes(std::string_view database_path) {
    // A bare file name has an empty parent path, which stands for the working directory:
    // "data/a.db" gives "data", while "a.db" gives ".".
    std::string directory = std::filesystem::path(database_path).parent_path().string();
    if (directory.empty()) {
        directory = ".";
    }
    struct statvfs stats {};
    if (::statvfs(directory.c_str(), &stats) != 0) {
        return std::unexpected(analytics::error::CommandError::general(std::strerror(errno)));
    }
    // f_bavail counts blocks of f_frsize bytes, so 1000 blocks of 4096 bytes give 4096000. Both
    // factors are widened first so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(stats.f_bavail) * static_cast<std::uint64_t>(stats.f_frsize);
}

} // namespace analytics::commands::display_command_planner
