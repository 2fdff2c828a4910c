#pragma once
// DISPLAY shows the session and its tables. It is executed, never planned: Overview and Table answer
// the table itself; every other variant is a small listing materialised as a session result.
#include "analytics/lang/commands/display/display_command.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/lang/error.hpp"
#include "analytics/run/commands/open/open_command_planner.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/session.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

namespace analytics::commands::display_command_planner {

// What a listing shows, copied from the session (the lock is not held while it is built).
struct Session {
    std::string current; // the primary table, or the run's table when none is open
    std::optional<std::string> secondary;
    std::string options; // empty before any OPEN
};

// The inputs a listing may need; the executor fills what the variant reads.
struct ListingInput {
    Session session;
    std::vector<ColumnInfo> columns; // Fields: the current table's columns
    std::vector<VarInfo> variables;  // Variables and Name
    std::uint64_t free_bytes = 0;    // Free
};

// True for the variants answered by a table's own metadata, with no listing.
bool shows_table(const DisplayCommand& command);

// The SELECT of a listing, carrying the record-order column.
std::string listing(const DisplayCommand& command, const ListingInput& input);

// The bytes free to unprivileged users on the file system of the folder database's directory.
std::expected<std::uint64_t, analytics::error::CommandError> free_bytes(std::string_view database_path);

// `key` is the folder database's path; `table` the run's table, shown when no table is open.
executor::Statement execute(const DisplayCommand& command, db::Connection& conn, AnalyticsState& state,
                            std::string_view key, std::string_view table);

} // namespace analytics::commands::display_command_planner
