#pragma once
// OPEN names the tables of the session. It is executed, never planned, and produces no SQL.
#include <optional>
#include <string>
#include <string_view>

#include "analytics/lang/commands/open/open_command.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/session.hpp"
#include "db/database.hpp"

namespace analytics::commands::open_command_planner {

// The command as one line of record text, kept by the session and shown by DISPLAY.
std::string options_text(const OpenCommand& command);

// The session's tables after an OPEN of `resolved`.
struct SessionTables {
    std::optional<std::string> primary;
    std::optional<std::string> secondary;
    bool operator==(const SessionTables&) const = default;
};
// SECONDARY replaces only the secondary table; otherwise the table becomes primary and the former
// primary, if any, becomes the secondary.
SessionTables opened(SessionTables before, const OpenCommand& command, std::string resolved);

// Resolves and checks the table, then sets the session's tables and options together. On failure
// the session is unchanged.
executor::Statement execute(const OpenCommand& command, db::Connection& conn, AnalyticsState& state,
                            std::string_view key);

} // namespace analytics::commands::open_command_planner
