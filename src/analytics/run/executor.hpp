#pragma once
// Runs the parsed statements of one request against one folder database: each statement is
// planned, its plan compiled to SQL and run, its output materialised (session result, named table,
// appended rows, file, or script variables), and logged; the reply describes the last statement.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/plan/binder.hpp"
#include "analytics/plan/plan.hpp"
#include "analytics/plan/working_names.hpp"
#include "analytics/run/session.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

namespace analytics::executor {

struct TableOutcome {
    std::string table; // "Sales", or "_results.r_7" for a session result
    TableMeta meta;
    std::string label;
    bool permanent = false; // a named table, created or appended to
    // The stored table's catalogue id, so that the caller can name it without asking; absent for a
    // session result, whose `table` is already its name.
    std::optional<std::string> table_id;
    // The column that numbers duplicate groups, for a result that has one.
    std::optional<std::string> group_column;
};

struct ScalarValue {
    std::string var;
    std::string label;
    std::optional<std::string> value; // absent for NULL
};

struct ScalarsOutcome {
    std::vector<ScalarValue> items;
};

using Outcome = std::variant<TableOutcome, ScalarsOutcome>;

// What one successful statement yields; OPEN and DISPLAY answer the same.
struct StatementResult {
    Outcome outcome;
    std::string command; // the command word
    std::string sql;
};

struct CommandResponse {
    std::string command;
    std::string input;
    Outcome outcome;
    std::string sql;
    std::uint64_t duration_ms = 0;
    std::int64_t log_id = 0;
    std::vector<VarInfo> variables;
};

void to_json(nlohmann::ordered_json& out, const Outcome& outcome);
void to_json(nlohmann::ordered_json& out, const CommandResponse& response);

using Run = std::expected<CommandResponse, error::CommandError>;
using Statement = std::expected<StatementResult, error::CommandError>;

// `key` is the folder database's path as text; `table` the request's current table (may be empty);
// NEXT starts at `current_row`. Reads the thread's cancel flag between statements. A text that does
// not read fails as a statement of its own, logged with the whole text.
Run run_command(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                std::string_view text, std::uint64_t current_row);

// The same for statements already read (`commands::parse_script`, or the run handler's one parse).
Run run_statements(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                   const std::vector<commands::Statement>& statements, std::uint64_t current_row);

// One statement. `sql_slot` receives the statement's SQL just before it runs, so a failed statement
// can still be logged with what it ran.
Statement execute(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                  const commands::Statement& statement, std::uint64_t current_row, std::string& sql_slot);

// Runs the steps a plan starts with (the reads its planner left to the run) on `conn`, each handing
// what it read to the next, until the plan to run is complete. Reads the thread's cancel flag
// before each step and between the chunks a step reads; a step that fails once the flag is set
// answers "Command cancelled".
plan::Next complete(db::Connection& conn, plan::PlannedCommand planned);

// Runs a planned statement and materialises its output (`table` and `text` as for `execute`); `work`
// names the working columns its plan was made with.
Statement run_plan(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                   std::string_view text, const plan::PlannedCommand& plan, const plan::WorkingNames& work,
                   std::string& sql_slot);

// Writes a materialised output table to the file a TO clause names.
std::expected<void, error::CommandError> export_file(db::Connection& conn, std::string_view key,
                                                     const TableRef& table, std::string_view path,
                                                     bool append);

// The script variable a scalar value of the given type becomes.
binder::Variable scalar_variable(binder::Ty ty, std::string_view value);

} // namespace analytics::executor
