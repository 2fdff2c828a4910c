#include "analytics/run/executor.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "analytics/plan/catalogue.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/chunk_stream.hpp"
#include "analytics/run/commands/display/display_command_planner.hpp"
#include "analytics/run/commands/open/open_command_planner.hpp"
#include "analytics/run/results.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/catalog.hpp"

namespace analytics::executor {
namespace {

using error::CommandError;

using analytics::error::general;

// The stored name of the listed table that equals `name` ignoring ASCII case.
std::optional<std::string> listed(const std::vector<std::string>& tables, std::string_view name) {
    for (const auto& table : tables) {
        if (names::equal_ignore_ascii_case(table, name)) {
            return table;
        }
    }
    return std::nullopt;
}

// OPEN and DISPLAY run their own services rather than a plan, at once and without a run slot.
Statement run_session_command(const commands::Command& command, db::Connection& conn, AnalyticsState& state,
                              std::string_view key, std::string_view table) {
    if (const auto* open = std::get_if<commands::OpenCommand>(&command)) {
        return commands::open_command_planner::execute(*open, conn, state, key);
    }
    return commands::display_command_planner::execute(std::get<commands::DisplayCommand>(command), conn,
                                                      state, key, table);
}

Statement scalar_values(db::Connection& conn, AnalyticsState& state, std::string_view key,
                        const plan::PlannedCommand& plan, const plan::output::Scalars& output,
                        const plan::WorkingNames& work, std::string& sql_slot) {
    const std::string plan_sql = sqlgen::to_sql(plan.plan, work);
    std::string select;
    for (const auto& item : output.items) {
        select +=
            (select.empty() ? "" : ", ") + text::format("CAST({} AS VARCHAR)", names::quote_ident(item.name));
    }
    sql_slot = plan_sql;
    auto rows = conn.query(text::format("SELECT {} FROM ({})", select, plan_sql));
    if (!rows) {
        return general(text::format("Command failed: {}", table_names::engine_text(rows.error())));
    }
    if (rows->row_count() == 0) {
        return general("Command failed: the query returned no row");
    }
    ScalarsOutcome outcome;
    std::vector<std::pair<std::string, binder::Variable>> stored;
    for (std::size_t i = 0; i < output.items.size(); ++i) {
        const auto& item = output.items[i];
        std::optional<std::string> value = rows->text(i, 0);
        if (item.store && value) {
            stored.emplace_back(item.name, scalar_variable(item.ty, *value));
        }
        outcome.items.push_back(ScalarValue{item.name, item.label, std::move(value)});
    }
    state.set_variables(key, std::move(stored));
    return StatementResult{std::move(outcome), plan.command, plan_sql};
}

// A session result is kept as a query when its rows are a function of the folder's stored tables
// alone: reading them later gives what storing them now would. Not when it reads a session result
// (which a later prune may drop), a working table of the planner (gone with this connection), its memory
// (gone once the statement has run), or a value that changes from one read to the next; nor when the
// statement reads its own output at once.
bool keepable(const plan::PlannedCommand& plan, const plan::output::Table& output,
              std::string_view plan_sql) {
    if (output.file || plan.stored_rows_count || plan.held) {
        return false;
    }
    const std::string lowered = text::ascii_lower(plan_sql);
    static constexpr std::string_view unstable[] = {"_results",     "random(",      "setseed(",     "uuid(",
                                                    "now()",        "current_date", "current_time", "today(",
                                                    "get_current_", "nextval(",     "currval("};
    for (const auto word : unstable) {
        if (lowered.find(word) != std::string::npos) {
            return false;
        }
    }
    return plan_sql.find(plan::working_table_prefix) == std::string_view::npos;
}

// Whether the engine must read all of its input before it delivers the first row of `stored`: it
// groups, aggregates, pivots or windows over ordered rows. Such a result's first page would cost its
// whole computation once more, so storing it at once costs less than keeping it as a query. A sort
// alone does not count: a first page of sorted rows is the engine's top rows, read in one pass.
bool needs_whole_input(db::Connection& conn, std::string_view stored) {
    auto explained = conn.query(text::format("EXPLAIN {}", stored));
    if (!explained) {
        return false;
    }
    static constexpr std::string_view blocking[] = {"HASH_GROUP_BY", "UNGROUPED_AGGREGATE", " WINDOW ",
                                                    "PIVOT"};
    for (std::uint64_t row = 0; row < explained->row_count(); ++row) {
        for (std::uint64_t column = 0; column < explained->column_count(); ++column) {
            const std::string tree = explained->text(column, row).value_or("");
            for (const auto word : blocking) {
                if (tree.find(word) != std::string::npos) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The row count and the columns of what `from` yields, in one aggregate pass: `first` of each of the
// `columns` keeps the column's name and type, which `typeof` answers without reading a value. With
// `checked`, every value is also hashed, so a value the engine refuses fails the pass.
Result<TableMeta> count_and_describe(db::Connection& conn, const TableRef& table, std::string_view from,
                                     std::string_view columns, bool checked) {
    auto counted = conn.query(text::format("SELECT count(*){}, typeof(first(COLUMNS({}))) FROM {}",
                                           checked ? ", max(hash(COLUMNS(*)))" : "", columns, from));
    if (!counted) {
        return fail(text::format("Command failed: {}", table_names::engine_text(counted.error())));
    }
    TableMeta meta{table.id(), static_cast<std::uint64_t>(counted->int64(0, 0).value_or(0)), {}};
    // The types come last, after the count and, when checked, one hash per column of the input.
    const std::uint64_t total = counted->column_count();
    const std::uint64_t hashes = checked ? (total - 1) - (total - 1) / 2 : 0;
    for (std::uint64_t c = 1 + hashes; c < total; ++c) {
        auto type = counted->text(c, 0);
        if (!type) {
            return fail("Invalid column description: a column type is NULL");
        }
        meta.columns.push_back(ColumnInfo{counted->column_name(c), std::move(*type)});
    }
    return meta;
}

// Keeps the session result `target` as a view over the rows the plan stores (`stored`) and answers
// its metadata; nothing when a table change of the folder is under way, so that the caller stores it
// instead. Unless `checked` is false (no value can be refused), every value of the rows is computed
// once here, so a value the engine refuses fails the statement now, as storing would, rather than the
// first read.
Result<std::optional<TableMeta>> keep_as_query(db::Connection& conn, const TableRef& target,
                                               std::string_view stored, bool checked) {
    const TableRef view = TableRef::result(std::string(query::kept_result_prefix) + target.name.substr(2));
    std::optional<TableMeta> meta;
    TRY(query::keep_result(conn, [&]() -> Result<> {
        auto described = TRY(count_and_describe(conn, target, text::format("({})", stored), "*", checked));
        // The row count goes with the view, so that readers can show its first page and its size
        // without storing it.
        const std::string create =
            text::format("BEGIN TRANSACTION; CREATE VIEW {} AS {}; COMMENT ON VIEW {} IS '{}'; COMMIT",
                         view.sql(), stored, view.sql(), described.row_count);
        auto made = db::retry_on_conflict([&]() -> Result<> {
            auto ran = conn.execute(create);
            if (!ran) {
                (void)conn.execute("ROLLBACK");
            }
            return ran;
        });
        if (!made) {
            return fail(text::format("Command failed: {}", table_names::engine_text(made.error())));
        }
        meta = std::move(described);
        return {};
    }));
    return meta;
}

Statement table_output(db::Connection& conn, AnalyticsState& state, std::string_view key,
                       std::string_view table, std::string_view text, const plan::PlannedCommand& plan,
                       const plan::output::Table& output, const plan::WorkingNames& work,
                       std::string& sql_slot) {
    // The plan is compiled here, once; the statement around it depends on where the rows go.
    const std::string plan_sql = sqlgen::to_sql(plan.plan, work);
    const std::string stored = sqlgen::stored_rows_sql(plan.plan, work, output.in_order);
    TableRef target;
    std::string statement;
    std::optional<std::int64_t> number;
    const bool permanent = output.table.has_value();
    if (output.table) {
        auto tables = TRY(query::list_tables(conn));
        std::string name = *output.table;
        if (auto existing = output.append ? listed(tables, name) : std::nullopt) {
            // Rows go to the table as it is stored, so that its metadata and its catalogue row are
            // found whatever case the command wrote.
            name = std::move(*existing);
        } else {
            auto checked = table_names::validate_new_table_name(conn, name);
            if (!checked) {
                return std::unexpected(
                    CommandError(checked.error().message, output.table_span.start, output.table_span.end));
            }
            name = std::move(*checked);
        }
        target = TableRef::main(name);
        statement = text::format("CREATE TABLE {} AS {}", target.sql(), stored);
        if (output.append) {
            auto again = TRY(query::list_tables(conn));
            if (listed(again, target.name)) {
                statement = text::format("INSERT INTO {} BY NAME {}", target.sql(), stored);
            }
        }
    } else {
        auto next = TRY(results::next_result(conn));
        target = next.first;
        number = next.second;
        statement = text::format("CREATE TABLE {} AS {}", target.sql(), stored);
    }
    sql_slot = statement;
    std::optional<query::TableChange> change;
    if (permanent && statement.starts_with("INSERT")) {
        auto begun = TRY(query::TableChange::begin(conn));
        change.emplace(std::move(begun));
    }
    std::optional<TableMeta> kept;
    if (number && !output.store_at_once && keepable(plan, output, plan_sql) &&
        (output.streamed_rows || !needs_whole_input(conn, stored))) {
        auto made = TRY(keep_as_query(conn, target, stored, !output.values_never_fail));
        kept = std::move(made);
    }
    std::int64_t stored_rows = 0;
    if (kept) {
        stored_rows = static_cast<std::int64_t>(kept->row_count);
    } else {
        // CREATE TABLE ... AS and INSERT answer the number of rows they stored.
        const auto store = [&]() -> Result<> {
            auto ran = conn.query(statement);
            if (!ran) {
                return fail(text::format("Command failed: {}", table_names::engine_text(ran.error())));
            }
            stored_rows = ran->row_count() > 0 ? ran->int64(0, 0).value_or(0) : 0;
            return {};
        };
        // A named table is committed with the catalogue row that names its source and command.
        TRY(permanent ? catalog::write_with_record(conn, target.name,
                                                   CatalogRecord{"command", std::nullopt, std::string(table),
                                                                 std::string(text), std::nullopt,
                                                                 std::nullopt, plan.group_column},
                                                   store)
                      : store());
    }
    change.reset();
    if (output.file) {
        TRY(export_file(conn, key, target, *output.file, output.append));
    }
    auto meta = TRY(kept ? Result<TableMeta>(std::move(*kept))
                         : count_and_describe(conn, target, target.sql(), "*", false));
    const std::string label =
        output.asked ? text::format("{} ({} of {} selected)", output.label, meta.row_count, *output.asked)
                     : output.label;
    if (number) {
        TRY(results::register_result(conn, target, *number, label, unicode::trim(text), table,
                                     static_cast<std::int64_t>(meta.row_count), plan.group_column));
    }
    if (output.open) {
        state.locked(
            [&](StateInner& inner) { inner.primary_tables.insert_or_assign(std::string(key), target.id()); });
    }
    // Plan-time variables (GAPS, SEQUENCE) count only once the output is complete.
    auto variables = plan.variables;
    if (plan.stored_rows_variable) {
        std::int64_t counted = stored_rows;
        if (plan.stored_rows_count) {
            auto read = conn.query(text::format(*plan.stored_rows_count, target.sql()));
            if (!read) {
                return general(text::format("Command failed: {}", table_names::engine_text(read.error())));
            }
            counted = read->row_count() > 0 ? read->int64(0, 0).value_or(0) : 0;
        }
        const std::string digits = std::to_string(counted);
        variables.emplace_back(*plan.stored_rows_variable,
                               binder::Variable{digits, digits, binder::Ty::Number});
    }
    state.set_variables(key, std::move(variables));
    return StatementResult{
        TableOutcome{target.id(), std::move(meta), label, permanent, std::nullopt, plan.group_column},
        plan.command, std::move(statement)};
}

// A step's failure once the run is cancelled is the cancel's doing (an interrupted query, a read
// stopped between chunks): the run ends with "Command cancelled" rather than the step's own answer.
bool cancelled() { return !cancel::check(); }

plan::Next run_step(db::Connection& conn, const plan::step::Rows& step) {
    auto rows = conn.query(step.sql);
    if (!rows && cancelled()) {
        return general("Command cancelled");
    }
    return step.then(std::move(rows));
}

plan::Next run_step(db::Connection& conn, const plan::step::Chunks& step) {
    auto read = commands::chunk_stream::each(
        conn, step.sql,
        [&](const db::Chunk& chunk) -> commands::planner::Planned<commands::chunk_stream::Step> {
            auto more = TRY(step.visit(chunk));
            return more ? commands::chunk_stream::Step::More : commands::chunk_stream::Step::Stop;
        });
    if (!read && cancelled()) {
        return general("Command cancelled");
    }
    return step.then(std::move(read));
}

plan::Next run_step(db::Connection& conn, const plan::step::Work& step) {
    auto done = step.run(conn, cancel::interrupt());
    if (!done && cancelled()) {
        return general("Command cancelled");
    }
    return done;
}

std::string log_output(const Outcome& outcome) {
    if (const auto* table = std::get_if<TableOutcome>(&outcome)) {
        return table->table;
    }
    std::string out;
    for (const auto& item : std::get<ScalarsOutcome>(outcome).items) {
        out += (out.empty() ? "" : ", ") + text::format("{} = {}", item.var, item.value.value_or("(blank)"));
    }
    return out;
}

// The labels of a statement's variables, kept with its log row so that the history can name them
// after a restart.
std::string log_labels(const Outcome& outcome) {
    const auto* scalars = std::get_if<ScalarsOutcome>(&outcome);
    if (scalars == nullptr || scalars->items.empty()) {
        return {};
    }
    nlohmann::ordered_json labels = nlohmann::ordered_json::object();
    for (const auto& item : scalars->items) {
        labels[item.var] = item.label;
    }
    return labels.dump();
}

// Writes the command-log row of one statement that failed, and answers its error.
Run failed(db::Connection& conn, std::string_view command, std::string_view table, CommandError error,
           std::uint64_t duration_ms, std::string_view sql) {
    // A failure to log never hides the statement's own error.
    (void)results::log(conn, results::LogRecord{command, table, false, error.message, std::nullopt,
                                                static_cast<std::int64_t>(duration_ms), sql});
    return std::unexpected(std::move(error));
}

std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point started) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Run run_statement(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                  const commands::Statement& statement, std::uint64_t current_row) {
    const auto started = std::chrono::steady_clock::now();
    std::string sql_slot;
    auto result = execute(conn, state, key, table, statement, current_row, sql_slot);
    const std::uint64_t duration_ms = milliseconds_since(started);
    const std::string_view command = unicode::trim(statement.text);
    if (!result) {
        return failed(conn, command, table, std::move(result.error()), duration_ms, sql_slot);
    }
    const auto* outcome_table = std::get_if<TableOutcome>(&result->outcome);
    const std::optional<std::int64_t> row_count =
        outcome_table ? std::optional<std::int64_t>(static_cast<std::int64_t>(outcome_table->meta.row_count))
                      : std::nullopt;
    if (auto* named = std::get_if<TableOutcome>(&result->outcome);
        named != nullptr && !TableRef::parse(named->table).is_result()) {
        // The statement has succeeded: a catalogue that cannot be read leaves the table named by its
        // name, which every command accepts as well.
        if (auto row = catalog::row_or_default(conn, named->table)) {
            named->table_id = std::move(row->id);
        }
    }
    const std::string output = log_output(result->outcome);
    const std::string labels = log_labels(result->outcome);
    const std::int64_t log_id =
        results::log(conn, results::LogRecord{command, table, true, output, row_count,
                                              static_cast<std::int64_t>(duration_ms), result->sql, labels})
            .value_or(0);
    return CommandResponse{std::move(result->command), std::string(table), std::move(result->outcome),
                           std::move(result->sql),     duration_ms,        log_id,
                           state.variable_list(key)};
}

} // namespace

Run run_command(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                std::string_view text, std::uint64_t current_row) {
    const auto started = std::chrono::steady_clock::now();
    auto statements = commands::parse_script(text);
    if (!statements) {
        TRY(state.start_session(key, conn));
        return failed(conn, unicode::trim(text), table, std::move(statements.error()),
                      milliseconds_since(started), "");
    }
    return run_statements(conn, state, key, table, *statements, current_row);
}

Run run_statements(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                   const std::vector<commands::Statement>& statements, std::uint64_t current_row) {
    TRY(state.start_session(key, conn));
    if (statements.size() == 1) {
        return run_statement(conn, state, key, table, statements.front(), current_row);
    }
    Run last = general("Command cancelled");
    for (const auto& statement : statements) {
        TRY(cancel::check());
        // An OPEN, or an output opened with OPEN, moves the statements after it to its table.
        const std::string input = state.locked([&](const StateInner& inner) {
            const auto it = inner.primary_tables.find(key);
            return it != inner.primary_tables.end() ? it->second : std::string(table);
        });
        last = TRY(run_statement(conn, state, key, input, statement, current_row));
    }
    return last;
}

Statement execute(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                  const commands::Statement& statement, std::uint64_t current_row, std::string& sql_slot) {
    const commands::Command& command = statement.command;
    if (command.session()) {
        return run_session_command(command, conn, state, key, table);
    }
    const auto [primary, secondary] = state.locked([&](const StateInner& inner) {
        std::pair<std::optional<std::string>, std::optional<std::string>> found;
        if (const auto it = inner.primary_tables.find(key); it != inner.primary_tables.end()) {
            found.first = it->second;
        }
        if (const auto it = inner.secondary_tables.find(key); it != inner.secondary_tables.end()) {
            found.second = it->second;
        }
        return found;
    });
    const std::string input = !table.empty() ? std::string(table) : primary.value_or("");
    std::vector<ColumnInfo> columns;
    // CALCULATE alone may run without a table: it computes from its literals and variables. APPEND
    // reads only the tables it names.
    const bool tableless = std::holds_alternative<commands::CalculateCommand>(command) ||
                           std::holds_alternative<commands::AppendCommand>(command);
    if (!(input.empty() && tableless)) {
        auto described = TRY(query::columns(conn, input));
        columns = std::move(described);
    }
    const binder::Variables variables = state.variables(key);
    // The working columns are named apart from every column the statement may read: the input's and
    // the SECONDARY table's (described as planners see it, so a result kept as a query stays kept).
    std::vector<std::string> taken;
    for (const auto& column : columns) {
        taken.push_back(column.name);
    }
    if (secondary) {
        if (auto described = plan::Catalogue(conn).columns(*secondary)) {
            for (const auto& column : *described) {
                taken.push_back(column.name);
            }
        }
    }
    const commands::planner::Context context{
        columns,     conn,
        input,       statement.text,
        variables,   secondary ? std::optional<std::string_view>(*secondary) : std::nullopt,
        current_row, plan::WorkingNames(taken, statement.text)};
    auto planned = TRY(commands::plan_command(commands::Command(command), context));
    // A statement that reads session results reads them stored, so that its plan names tables only.
    // They are stored once it is planned: planning describes a result kept as a query without
    // running the query.
    if (text::ascii_lower(statement.text).find("_results") != std::string::npos ||
        (secondary && TableRef::parse(*secondary).is_result())) {
        TRY(query::store_kept_results(conn));
    }
    const plan::PlannedCommand plan = TRY(complete(conn, std::move(planned)));
    return run_plan(conn, state, key, table, statement.text, plan, context.work, sql_slot);
}

plan::Next complete(db::Connection& conn, plan::PlannedCommand planned) {
    while (planned.step) {
        TRY(cancel::check());
        plan::Step step = std::move(*planned.step);
        auto next = TRY(std::visit([&](auto& one) { return run_step(conn, one); }, step));
        planned = std::move(next);
    }
    return planned;
}

Statement run_plan(db::Connection& conn, AnalyticsState& state, std::string_view key, std::string_view table,
                   std::string_view text, const plan::PlannedCommand& plan, const plan::WorkingNames& work,
                   std::string& sql_slot) {
    if (const auto* scalars = std::get_if<plan::output::Scalars>(&plan.output)) {
        return scalar_values(conn, state, key, plan, *scalars, work, sql_slot);
    }
    return table_output(conn, state, key, table, text, plan, std::get<plan::output::Table>(plan.output), work,
                        sql_slot);
}

} // namespace analytics::executor
