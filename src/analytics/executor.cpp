/*
 * Takes a command text for one session key, runs it against the database connection and logs how
 * it went. A text of several statements is run part by part, stopping at the first failure, while
 * a single one is timed, executed and logged as a unit. Execution parses the text, lets OPEN and
 * DISPLAY go straight to their own services, and turns other commands into a plan whose output is
 * either scalar values or a table. The parts communicate through the session state held under the
 * key: the primary table, the secondary table and the variables. SQL is written to a caller-owned
 * slot before it runs, so the log has it even when the statement fails.
 */
#include "analytics/executor.hpp"

#include <chrono>

#include "analytics/cancel.hpp"
#include "analytics/commands/dispatch.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/commands/types.hpp"
#include "analytics/results.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"

namespace analytics::executor {
namespace {

using commands::planner::LegacyPlan;
using error::CommandError;

// Returning a bare std::unexpected lets the same call serve functions that return Statement and
// those that return Run.
std::unexpected<CommandError> general(std::string message) {
    return std::unexpected(CommandError::general(std::move(message)));
}

// The stored name of the listed table that equals `name` ignoring ASCII case.
std::optional<std::string> listed(const std::vector<std::string> &tables, std::string_view name) {
    for (const auto &table : tables) {
        if (names::equal_ignore_ascii_case(table, name)) {
            return table;
        }
    }
    return std::nullopt;
}

// OPEN and DISPLAY run their own services rather than a plan, at once and without a run slot.
std::optional<Statement> session_command(const commands::Command &command, db::Connection &conn,
                                         AnalyticsState &state, std::string_view key, std::string_view table) {
    // Neither branch is given the SQL slot, so when one of these commands fails its log record
    // carries the slot as it was, still empty.
    if (const auto *open = std::get_if<commands::OpenCommand>(&command)) {
        return commands::open_command_planner::execute(*open, conn, state, key);
    }
    if (const auto *display = std::get_if<commands::DisplayCommand>(&command)) {
        return commands::display_command_planner::execute(*display, conn, state, key, table);
    }
    // Empty means the command needs a plan; a failed OPEN or DISPLAY is instead a filled optional
    // holding an error, which execute returns as it is.
    return std::nullopt;
}

// Wraps the plan's SQL in an outer SELECT that casts each item to text, reads the single row back
// and stores the items marked for it as session variables. The slot and the result carry the inner
// plan SQL, not the casting wrapper.
Statement scalar_values(db::Connection &conn, AnalyticsState &state, std::string_view key,
                        const LegacyPlan &plan, const plan::output::Scalars &output, std::string &sql_slot) {
    const std::string plan_sql = sqlgen::to_sql(plan.planned.plan);
    std::string select;
    for (const auto &item : output.items) {
        // The select list follows the order of the items, so item i is later read from column i.
        // Items A and B give two casts joined by one comma, with no separator before the first.
        select +=
            (select.empty() ? "" : ", ") + text::format("CAST({} AS VARCHAR)", names::quote_ident(item.name));
    }
    sql_slot = plan_sql;
    auto rows = conn.query(text::format("SELECT {} FROM ({})", select, plan_sql));
    if (!rows) {
        return general(text::format("Command failed: {}", results::e(rows.error())));
    }
    // The loop below reads row 0, so an empty result has to be refused first.
    if (rows->row_count() == 0) {
        return general("Command failed: the query returned no row");
    }
    ScalarsOutcome outcome;
    std::vector<std::pair<std::string, binder::Variable>> stored;
    for (std::size_t i = 0; i < output.items.size(); ++i) {
        const auto &item = output.items[i];
        std::optional<std::string> value = rows->text(i, 0);
        // A null value is still reported to the user but is not stored, because there is no text
        // to build a variable from.
        if (item.store && value) {
            stored.emplace_back(item.name, scalar_variable(item.ty, *value));
        }
        outcome.items.push_back(ScalarValue{item.name, item.label, std::move(value)});
    }
    // Variables are handed over in one call after the loop, so a query that fails or returns no
    // row leaves the session's variables as they were.
    state.set_variables(key, std::move(stored));
    return StatementResult{std::move(outcome), plan.command, plan_sql};
}

// Materialises the plan as a table, either under the name the command gave or as the next numbered
// session result. The order after that is fixed: run the SQL, export to a file if asked, read the
// metadata, register a session result, then change the session state. Each failure returns at
// once, so the open table and the variables change only when everything before them succeeded.
Statement table_output(db::Connection &conn, AnalyticsState &state, std::string_view key,
                       std::string_view table, std::string_view text, const LegacyPlan &plan,
                       const plan::output::Table &output, std::string &sql_slot) {
    TableRef target;
    std::string statement;
    std::optional<std::int64_t> number;
    const bool permanent = output.table.has_value();
    if (output.table) {
        auto tables = query::list_tables(conn);
        if (!tables) {
            return general(tables.error().message);
        }
        std::string name = *output.table;
        // Only an append may reuse an existing name. Without append the lookup is skipped and the
        // name goes through validation as a new one, as does an append whose table is not there
        // yet.
        if (auto existing = plan.append ? listed(*tables, name) : std::nullopt) {
            // Rows go to the table as it is stored, so that its metadata and its catalogue row are
            // found whatever case the command wrote.
            name = std::move(*existing);
        } else {
            auto checked = results::validate_new_table_name(conn, name);
            if (!checked) {
                // The span of the name within the command goes into the error, so the message can
                // be tied to the table name and not to the whole text.
                return std::unexpected(
                    CommandError(checked.error().message, output.table_span.start, output.table_span.end));
            }
            name = std::move(*checked);
        }
        target = TableRef::main(name);
        statement = sqlgen::create_table_sql(plan.planned.plan, target.sql());
        if (plan.append) {
            // The tables are listed again under the final name to choose the statement: if the
            // target is present the rows are inserted, otherwise the CREATE statement built above
            // stands and the first append makes the table.
            auto again = query::list_tables(conn);
            if (!again) {
                return general(again.error().message);
            }
            if (listed(*again, target.name)) {
                // BY NAME matches columns by name and not by position. The row-number column is
                // left out of the inserted columns but still orders the rows, so they go in
                // following the plan's order.
                statement =
                    text::format("INSERT INTO {} BY NAME SELECT * EXCLUDE ({}) FROM ({}) ORDER BY {}",
                                 target.sql(), sqlgen::rn(), sqlgen::to_sql(plan.planned.plan), sqlgen::rn());
            }
        }
    } else {
        auto next = results::next_result(conn);
        if (!next) {
            return general(next.error().message);
        }
        target = next->first;
        // The number is set only on this branch, and its presence is what later decides that the
        // table is registered as a session result.
        number = next->second;
        statement = sqlgen::create_table_sql(plan.planned.plan, target.sql());
    }
    sql_slot = statement;
    if (auto ran = conn.execute(statement); !ran) {
        // The parameter named text does not hide the namespace here, since lookup of a name before
        // :: ignores variables.
        return general(text::format("Command failed: {}", results::e(ran.error())));
    }
    if (plan.file) {
        if (auto written = export_file(conn, key, target, *plan.file, plan.append); !written) {
            return std::unexpected(written.error());
        }
    }
    // Read after the statement has run, so that the row count covers the rows it wrote.
    auto meta = query::table_meta(conn, target.id());
    if (!meta) {
        return general(meta.error().message);
    }
    if (number) {
        auto registered = results::register_result(conn, target, *number, output.label, unicode::trim(text),
                                                   table, static_cast<std::int64_t>(meta->row_count));
        if (!registered) {
            return general(registered.error().message);
        }
    }
    // Replaces whatever table was open for this key; later statements that name no table of their
    // own then read this one.
    if (plan.open) {
        state.locked(
            [&](StateInner &inner) { inner.primary_tables.insert_or_assign(std::string(key), target.id()); });
    }
    // Plan-time variables (GAPS, SEQUENCE) count only once the output is complete.
    state.set_variables(key, plan.variables);
    return StatementResult{TableOutcome{target.id(), std::move(*meta), output.label, permanent}, plan.command,
                           std::move(statement)};
}

// Gives the output text of a successful log record: the table id, or the scalars in order, such as
// "A = 5, B = (blank)" when B has no value.
std::string log_output(const Outcome &outcome) {
    if (const auto *table = std::get_if<TableOutcome>(&outcome)) {
        return table->table;
    }
    std::string out;
    for (const auto &item : std::get<ScalarsOutcome>(outcome).items) {
        out += (out.empty() ? "" : ", ") + text::format("{} = {}", item.var, item.value.value_or("(blank)"));
    }
    return out;
}

Run run_statement(db::Connection &conn, AnalyticsState &state, std::string_view key, std::string_view table,
                  std::string_view text, std::uint64_t current_row) {
    // The steady clock cannot jump when the system time is changed, so the duration is never
    // negative.
    const auto started = std::chrono::steady_clock::now();
    std::string sql_slot;
    auto result = execute(conn, state, key, table, text, current_row, sql_slot);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto duration_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    const std::string_view command = unicode::trim(text);
    if (!result) {
        // A failure to log never hides the statement's own error.
        (void)results::log(conn,
                           results::LogRecord{command, table, false, result.error().message, std::nullopt,
                                              static_cast<std::int64_t>(duration_ms), sql_slot});
        return std::unexpected(std::move(result.error()));
    }
    const auto *outcome_table = std::get_if<TableOutcome>(&result->outcome);
    const std::optional<std::int64_t> row_count =
        outcome_table ? std::optional<std::int64_t>(static_cast<std::int64_t>(outcome_table->meta.row_count))
                      : std::nullopt;
    const std::string output = log_output(result->outcome);
    // A successful statement stays successful when its log record cannot be written; the log id is
    // then 0. The record must be built before the response below, which moves the SQL and the
    // outcome out of the result.
    const std::int64_t log_id =
        results::log(conn, results::LogRecord{command, table, true, output, row_count,
                                              static_cast<std::int64_t>(duration_ms), result->sql})
            .value_or(0);
    // The variable list is read after execution, so it includes the variables this statement has
    // just stored.
    return CommandResponse{std::move(result->command), std::string(table), std::move(result->outcome),
                           std::move(result->sql),     duration_ms,        log_id,
                           state.variable_list(key)};
}

} // namespace

// Splits the text into statements and calls itself for each part, or runs the text directly when
// there is nothing to split. Only the last response is returned, or the first error.
Run run_command(db::Connection &conn, AnalyticsState &state, std::string_view key, std::string_view table,
                std::string_view text, std::uint64_t current_row) {
    if (auto started = state.start_session(key, conn); !started) {
        return general(started.error().message);
    }
    auto parts = commands::script_parts(text);
    // A text that cannot be split is run whole, so that the parser in execute judges it and the
    // outcome is logged like that of other statements.
    if (!parts || parts->size() < 2) {
        return run_statement(conn, state, key, table, text, current_row);
    }
    // This value is only a placeholder: at least two parts exist here, so the loop either replaces
    // it or returns.
    Run last = general("Command cancelled");
    for (const std::string_view part : *parts) {
        // Cancellation is checked before each part, so statements that have already finished keep
        // their effects.
        if (auto go_on = cancel::check(); !go_on) {
            return std::unexpected(go_on.error());
        }
        // An OPEN, or an output opened with OPEN, moves the statements after it to its table.
        const std::string input = state.locked([&](const StateInner &inner) {
            // The lookup is repeated for each part, including the first, and an open table takes
            // precedence over the one passed in. The name is copied out because the map may change
            // once the lock is released.
            const auto it = inner.primary_tables.find(key);
            return it != inner.primary_tables.end() ? it->second : std::string(table);
        });
        last = run_command(conn, state, key, input, part, current_row);
        if (!last) {
            return last;
        }
    }
    return last;
}

// Parses and plans one statement, then runs the plan. It does not log; run_statement does that
// with the result and the SQL slot.
Statement execute(db::Connection &conn, AnalyticsState &state, std::string_view key, std::string_view table,
                  std::string_view text, std::uint64_t current_row, std::string &sql_slot) {
    auto command = commands::parse(text);
    if (!command) {
        return std::unexpected(std::move(command.error()));
    }
    if (auto session = session_command(*command, conn, state, key, table)) {
        return std::move(*session);
    }
    // Both names are copied out under one lock, so they belong to the same moment and stay valid
    // while the queries below run.
    const auto [primary, secondary] = state.locked([&](const StateInner &inner) {
        std::pair<std::optional<std::string>, std::optional<std::string>> found;
        if (const auto it = inner.primary_tables.find(key); it != inner.primary_tables.end()) {
            found.first = it->second;
        }
        if (const auto it = inner.secondary_tables.find(key); it != inner.secondary_tables.end()) {
            found.second = it->second;
        }
        return found;
    });
    // The caller's table wins over the open one; with neither, the input is empty.
    const std::string input = !table.empty() ? std::string(table) : primary.value_or("");
    std::vector<ColumnInfo> columns;
    // CALCULATE alone may run without a table: it computes from its literals and variables.
    if (!(input.empty() && std::holds_alternative<commands::CalculateCommand>(*command))) {
        auto described = query::columns(conn, input);
        if (!described) {
            return general(described.error().message);
        }
        columns = std::move(*described);
    }
    const binder::Variables variables = state.variables(key);
    // The context refers to locals of this function, such as the secondary name, which therefore
    // have to outlive the planning call.
    const commands::planner::Context context{
        columns,    conn,      input,
        text,       variables, secondary ? std::optional<std::string_view>(*secondary) : std::nullopt,
        current_row};
    auto plan = std::move(*command).plan(context);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    return run_plan(conn, state, key, table, text, *plan, sql_slot);
}

// Chooses the output route. Whatever is not scalars must be a table, as std::get throws on a
// different alternative.
Statement run_plan(db::Connection &conn, AnalyticsState &state, std::string_view key, std::string_view table,
                   std::string_view text, const commands::planner::LegacyPlan &plan, std::string &sql_slot) {
    if (const auto *scalars = std::get_if<plan::output::Scalars>(&plan.planned.output)) {
        return scalar_values(conn, state, key, plan, *scalars, sql_slot);
    }
    return table_output(conn, state, key, table, text, plan,
                        std::get<plan::output::Table>(plan.planned.output), sql_slot);
}

} // namespace analytics::executor
