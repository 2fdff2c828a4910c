#pragma once
// DISPLAY shows the session and its tables. It is executed, never planned: Overview and Table answer
// the table itself; every other variant is a small listing materialised as a session result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/commands/open/open_command_planner.hpp"
#include "analytics/error.hpp"
#include "analytics/executor.hpp"
#include "analytics/session.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

namespace analytics::commands::display_command_planner {

namespace display {
struct Overview {
    bool operator==(const Overview &) const = default;
};
struct Fields {
    bool operator==(const Fields &) const = default;
};
struct Open {
    bool operator==(const Open &) const = default;
};
struct Table {
    TableType type = TableType::Primary;
    bool operator==(const Table &) const = default;
};
struct History {
    bool operator==(const History &) const = default;
};
struct Relation {
    bool operator==(const Relation &) const = default;
};
struct Name {
    std::string name; // as written
    bool operator==(const Name &) const = default;
};
struct Variables {
    bool operator==(const Variables &) const = default;
};
struct Version {
    bool operator==(const Version &) const = default;
};
struct DateTime {
    bool operator==(const DateTime &) const = default;
};
struct Free {
    bool operator==(const Free &) const = default;
};
} // namespace display

using DisplayCommand = std::variant<display::Overview, display::Fields, display::Open, display::Table,
                                    display::History, display::Relation, display::Name, display::Variables,
                                    display::Version, display::DateTime, display::Free>;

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
bool shows_table(const DisplayCommand &command);

// The SELECT of a listing, carrying the record-order column.
std::string listing(const DisplayCommand &command, const ListingInput &input);

// The bytes free to unprivileged users on the file system of the folder database's directory.
std::expected<std::uint64_t, analytics::error::CommandError> free_bytes(std::string_view database_path);

// `key` is the folder database's path; `table` the run's table, shown when no table is open.
executor::Statement execute(const DisplayCommand &command, db::Connection &conn, AnalyticsState &state,
                            std::string_view key, std::string_view table);

} // namespace analytics::commands::display_command_planner

namespace analytics::commands {
using display_command_planner::DisplayCommand;
}
