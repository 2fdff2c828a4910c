#pragma once
// OPEN names the tables of the session. It is executed, never planned, and produces no SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/executor.hpp"
#include "analytics/session.hpp"
#include "db/database.hpp"

namespace analytics::commands::open_command_planner {

enum class TableType : std::uint8_t { Primary, Secondary };

// The fields are in the order of the options text.
struct OpenCommand {
    std::string target; // as written: a catalogue id or a table name
    std::optional<std::string> format;
    std::optional<std::uint32_t> buffer_length;
    bool crlf = false;
    bool dbase = false;
    std::optional<std::string> index;
    std::optional<TableType> table_type;
    std::optional<std::uint32_t> skip;
    std::optional<std::string> relation;

    bool operator==(const OpenCommand &) const = default;
};

// The command as one line of record text, kept by the session and shown by DISPLAY.
std::string options_text(const OpenCommand &command);

// The session's tables after an OPEN of `resolved`.
struct SessionTables {
    std::optional<std::string> primary;
    std::optional<std::string> secondary;
    bool operator==(const SessionTables &) const = default;
};
// SECONDARY replaces only the secondary table; otherwise the table becomes primary and the former
// primary, if any, becomes the secondary.
SessionTables opened(SessionTables before, const OpenCommand &command, std::string resolved);

// Resolves and checks the table, then sets the session's tables and options together. On failure
// the session is unchanged.
executor::Statement execute(const OpenCommand &command, db::Connection &conn, AnalyticsState &state,
                            std::string_view key);

} // namespace analytics::commands::open_command_planner

namespace analytics::commands {
using open_command_planner::OpenCommand;
using open_command_planner::TableType;
} // namespace analytics::commands
