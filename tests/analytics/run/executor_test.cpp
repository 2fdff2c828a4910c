/*
 * Drives the executor against a folder database and checks the replies, stored tables, session
 * variables and the log in _meta.command_log. Tests enter by one of two ways: run() gives command
 * text to run_command, while materialise() gives a ready plan to run_plan, so that storing can be
 * tested without a command that produces such a plan. Both work on the fixture's one connection
 * and one AnalyticsState, whose variables and primary table are kept under the database path in
 * key. State therefore carries over from one call to the next within a test, and expected counts,
 * log positions and result numbers depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace executor = analytics::executor;
namespace planner = analytics::commands::planner;
namespace destination = analytics::commands::destination;
using analytics::binder::Ty;
using analytics::binder::Variable;
using analytics::error::CommandError;
using analytics::testing::Engine;
using testing_support::TempDir;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// A folder database where the application keeps it: <workspace>/databases/<folder>.duckdb.
class ExecutorTest : public ::testing::Test {
  protected:
    // Makes the directory before the engine opens the file in it; static because it runs while the
    // fixture's members are still being initialised.
    static std::string folder_db(const TempDir& dir) {
        std::filesystem::create_directories(dir / "ws" / "databases");
        return (dir / "ws" / "databases" / "f.duckdb").string();
    }

    // The tests rely on these numbers: Id runs from 0 to 41, Amount is Id as a DOUBLE and Price is
    // a quarter of Id, so Price adds up to 861 / 4 = 215.25. other has 5 rows, so a count of 42 or
    // 5 tells which table was read.
    void SetUp() override {
        engine.exec(
            "CREATE TABLE sales AS SELECT range AS Id, CAST(range AS DOUBLE) AS Amount, 'n' || range AS Name,"
            " DATE '2024-01-01' + CAST(range AS INTEGER) AS Posted, CAST(range AS DECIMAL(18,2)) / 4 AS "
            "Price "
            "FROM range(42);"
            "CREATE TABLE other AS SELECT range AS Amount FROM range(5)");
        ASSERT_TRUE(state.start_session(key, engine.conn));
    }

    executor::Run run(std::string_view text, std::string_view table = "sales") {
        return executor::run_command(engine.conn, state, key, table, text, 0);
    }

    // A table-producing plan over finished SQL, as the planners build it.
    static analytics::plan::PlannedCommand
    table_plan(const std::string& select, std::optional<analytics::commands::Destination> to = std::nullopt,
               bool append = false, bool open = false) {
        // The plan carries the record order in the column "__tessra_rn", which the executor sorts
        // out again: the stored table must not have it.
        return planner::table(
            "SAMPLE",
            planner::numbered(analytics::plan::WorkingNames(), analytics::plan::select("{}", select)), to,
            append, open);
    }

    // slot receives the SQL the statement got to. It is cleared first, so that an empty slot after
    // a refusal means that this call reached no SQL, not that an older text was left in it.
    executor::Statement materialise(const analytics::plan::PlannedCommand& plan,
                                    std::string_view text = " SAMPLE x ", std::string_view table = "sales") {
        slot.clear();
        return executor::run_plan(engine.conn, state, key, table, text, plan, analytics::plan::WorkingNames(),
                                  slot);
    }

    // Ordered by id, so back() is the newest entry. The tests address the columns by position: 0
    // command, 1 input, 2 ok, 3 output, 4 row_count, 5 sql. The casts turn the flag and the count
    // into text, as Rows holds only optional strings.
    Rows log_rows() {
        return engine.rows(
            "SELECT command, input, CAST(ok AS VARCHAR), output, CAST(row_count AS VARCHAR), sql "
            "FROM _meta.command_log ORDER BY id");
    }

    // The order of these members matters: key is computed from dir, and engine opens the database
    // at key. Destruction runs the other way, so the engine goes before the directory object.
    TempDir dir;
    std::string key = folder_db(dir);
    Engine engine{key};
    analytics::AnalyticsState state;
    std::string slot;
};

TEST_F(ExecutorTest, CountAnswersItsScalarStoresTheVariableAndLogs) {
    // The blanks and the line break around the command must not show up in the reply or the log.
    auto reply = run("  COUNT \n");
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->command, "COUNT");
    EXPECT_EQ(reply->input, "sales");
    const auto& items = std::get<executor::ScalarsOutcome>(reply->outcome).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].var, "COUNT1");
    EXPECT_EQ(items[0].label, "Count");
    EXPECT_EQ(items[0].value, "42");
    // A Variable is the text to display, the SQL literal and the type, in that order.
    EXPECT_EQ(state.variables(key).at("COUNT1"), (Variable{"42", "42", Ty::Number}));
    EXPECT_EQ(reply->log_id, 1);
    EXPECT_TRUE(reply->sql.starts_with("SELECT count(*) AS \"COUNT1\" FROM (")) << reply->sql;

    const Rows log = log_rows();
    ASSERT_EQ(log.size(), 1u);
    // A scalar statement logs its variables as "name = value" and leaves the row count NULL, since
    // it makes no table.
    EXPECT_EQ(log[0], (std::vector<std::optional<std::string>>{"COUNT", "sales", "true", "COUNT1 = 42",
                                                               std::nullopt, reply->sql}));

    // ordered_json keeps the keys in the order they were written, so this pins their order as well
    // as their names.
    const nlohmann::ordered_json j = *reply;
    std::vector<std::string> keys;
    for (const auto& [name, value] : j.items()) {
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"command", "input", "outcome", "sql", "duration_ms", "log_id",
                                              "variables"}));
    EXPECT_EQ(j["outcome"].dump(),
              R"({"kind":"scalars","items":[{"var":"COUNT1","label":"Count","value":"42"}]})");
    EXPECT_EQ(j["variables"].dump(), R"([{"name":"COUNT1","value":"42","kind":"number"}])");
}

TEST_F(ExecutorTest, LaterStatementsUseTheVariablesOfEarlierOnes) {
    // TOTAL1 is the sum of Price and TOTAL2 the sum of Amount, 861. The largest Amount * 10 is
    // 410, so no row passes the next condition and COUNT answers 0. The name total2 is found
    // although it is written in lower case.
    ASSERT_TRUE(run("TOTAL Price, Amount"));
    EXPECT_EQ(state.variables(key).at("TOTAL1"), (Variable{"215.25", "215.25", Ty::Number}));
    auto counted = run("COUNT IF Amount * 10 > total2");
    ASSERT_TRUE(counted) << counted.error().to_string();
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(counted->outcome).items[0].value, "0");
    EXPECT_EQ(state.variable_list(key).size(), 3u);
}

// The display text stays as given while the literal depends on type and value. Infinity and NaN
// have no plain number literal and need a cast. A Number whose text is not a number, such as "1e"
// with no exponent digits, becomes quoted Text, and a quote inside a text is doubled.
TEST(ScalarVariables, EachTypeBecomesATypedLiteral) {
    struct Case {
        Ty ty;
        const char* value;
        Variable variable;
    } cases[] = {
        {Ty::Number, "42", {"42", "42", Ty::Number}},
        {Ty::Number, "-1.5e3", {"-1.5e3", "-1.5e3", Ty::Number}},
        {Ty::Number, ".5", {".5", ".5", Ty::Number}},
        {Ty::Number, "inf", {"inf", "CAST('inf' AS DOUBLE)", Ty::Number}},
        {Ty::Number, "-inf", {"-inf", "CAST('-inf' AS DOUBLE)", Ty::Number}},
        {Ty::Number, "NaN", {"NaN", "CAST('NaN' AS DOUBLE)", Ty::Number}},
        {Ty::Number, "12 apples", {"12 apples", "'12 apples'", Ty::Text}},
        {Ty::Number, "1e", {"1e", "'1e'", Ty::Text}},
        {Ty::Text, "O'Brien", {"O'Brien", "'O''Brien'", Ty::Text}},
        {Ty::Unsupported, "[1, 2]", {"[1, 2]", "'[1, 2]'", Ty::Unsupported}},
        {Ty::Date, "2024-01-31", {"2024-01-31", "DATE '2024-01-31'", Ty::Date}},
        {Ty::DateTime,
         "2024-01-31 08:30:00",
         {"2024-01-31 08:30:00", "TIMESTAMP '2024-01-31 08:30:00'", Ty::DateTime}},
        {Ty::Time, "18:30:00", {"18:30:00", "TIME '18:30:00'", Ty::Time}},
        {Ty::Bool, "true", {"true", "TRUE", Ty::Bool}},
        {Ty::Bool, "True", {"True", "FALSE", Ty::Bool}},
    };
    Engine engine;
    for (const auto& c : cases) {
        const Variable made = executor::scalar_variable(c.ty, c.value);
        EXPECT_EQ(made, c.variable) << c.value;
        // Every literal must stand in SQL as a value.
        EXPECT_NE(engine.scalar("SELECT CAST(" + made.sql + " AS VARCHAR)"), "<no rows>") << made.sql;
    }
}

TEST_F(ExecutorTest, AnInfiniteVariableWorksInAnExpression) {
    // Set directly, as no command here yields infinity. All 42 amounts are below it, so the count
    // is the whole table.
    state.set_variables(key, {{"LIMIT", executor::scalar_variable(Ty::Number, "inf")}});
    auto counted = run("COUNT IF Amount < limit");
    ASSERT_TRUE(counted) << counted.error().to_string();
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(counted->outcome).items[0].value, "42");
}

TEST_F(ExecutorTest, ANullScalarIsShownButNotStored) {
    // An earlier value of X, to show that a NULL result leaves it alone instead of removing or
    // replacing it.
    state.set_variables(key, {{"X", Variable{"7", "7", Ty::Number}}});
    // The third field of each item says whether to store it. X is to be stored but comes out NULL;
    // Y has the value 5 but is not to be stored. Neither changes the variables, yet both are
    // shown.
    const analytics::plan::PlannedCommand plan{
        "CALCULATE",
        analytics::plan::select("SELECT NULL AS \"X\", 5 AS \"Y\""),
        analytics::plan::output::Scalars{
            {{"X", "First", true, Ty::Number}, {"Y", "Second", false, Ty::Number}}},
        {}};
    auto done = materialise(plan);
    ASSERT_TRUE(done) << done.error().to_string();
    const auto& items = std::get<executor::ScalarsOutcome>(done->outcome).items;
    EXPECT_EQ(items[0].value, std::nullopt);
    EXPECT_EQ(items[1].value, "5");
    EXPECT_EQ(state.variables(key).at("X").display, "7");
    EXPECT_FALSE(state.variables(key).contains("Y"));
    EXPECT_EQ(nlohmann::ordered_json(done->outcome)["items"][0]["value"], nullptr);
}

// Positions are a half-open range in the command text: in "COUNT IF Nme > 1" the name covers 9 to
// 12. An error that belongs to no place in the text has 0, 0. The last case parses and binds but
// fails in the engine, where the date leaves its range, so only the start of its message is fixed.
TEST_F(ExecutorTest, FailedStatementsAreLoggedWithWhatTheyReached) {
    struct Case {
        const char* text;
        const char* table;
        CommandError error;
        bool reached_sql;
    } cases[] = {
        {"COUNT TO t", "sales", CommandError("Unexpected trailing token", 6, 8), false},
        {"COUNT IF Nme > 1", "sales",
         CommandError("Unknown field or variable 'Nme'. Did you mean 'Name'?", 9, 12), false},
        {"COUNT", "", CommandError("Table '' not found", 0, 0), false},
        {"COUNT", "_results.r_9",
         CommandError("Result 'r_9' is no longer available (results are cleared when the app restarts)", 0,
                      0),
         false},
        {"COUNT IF Posted + 99999999999 > Posted", "sales", CommandError("Command failed: ", 0, 0), true},
    };
    std::size_t logged = 0;
    for (const auto& c : cases) {
        auto reply = run(c.text, c.table);
        ASSERT_FALSE(reply) << c.text;
        if (c.reached_sql) {
            EXPECT_TRUE(reply.error().message.starts_with(c.error.message)) << reply.error().message;
        } else {
            EXPECT_EQ(reply.error(), c.error) << c.text << ": " << reply.error().to_string();
        }
        const Rows log = log_rows();
        // Each failing run adds exactly one entry.
        ASSERT_EQ(log.size(), ++logged);
        EXPECT_EQ(log.back()[0], c.text);
        EXPECT_EQ(log.back()[1], c.table);
        EXPECT_EQ(log.back()[2], "false");
        EXPECT_EQ(log.back()[3], reply.error().message);
        EXPECT_EQ(log.back()[4], std::nullopt);
        // The log holds the count's SQL only for the case that got as far as the engine. The
        // column is dereferenced for every case, so a failed statement must log a text there and
        // not NULL.
        EXPECT_EQ(log.back()[5]->starts_with("SELECT count(*)"), c.reached_sql) << *log.back()[5];
    }
}

TEST_F(ExecutorTest, WithoutATableTheSessionsPrimaryTableIsUsed) {
    // Primary tables are kept per database path and changed under the state's lock.
    state.locked([&](analytics::StateInner& inner) { inner.primary_tables[key] = "other"; });
    auto reply = run("COUNT", "");
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(reply->outcome).items[0].value, "5");
    // The reply and the log keep the table as the caller gave it, here none, and not the one that
    // was read in its place.
    EXPECT_EQ(reply->input, "");
    EXPECT_EQ(log_rows().back()[1], "");
    // A table named by the run wins over the primary table.
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(run("COUNT")->outcome).items[0].value, "42");
}

TEST_F(ExecutorTest, OnlyCalculateRunsWithoutATable) {
    // No primary table is set in this test, so nothing can stand in for the empty name; CALCULATE
    // succeeds because its expression reads no table.
    auto calculated = run("CALCULATE 365 * 24 AS Hours", "");
    ASSERT_TRUE(calculated) << calculated.error().to_string();
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(calculated->outcome).items.at(0).value, "8760");
    EXPECT_EQ(run("COUNT", "").error(), CommandError("Table '' not found", 0, 0));
}

TEST_F(ExecutorTest, SessionResultIsNumberedRegisteredAndNotPermanent) {
    // Descending, so that the stored order 2, 1, 0 differs from the order in sales and a lost
    // ORDER BY would show.
    auto done = materialise(table_plan("SELECT Id, Name FROM sales WHERE Id < 3 ORDER BY Id DESC"));
    ASSERT_TRUE(done) << done.error().to_string();
    const auto& table = std::get<executor::TableOutcome>(done->outcome);
    EXPECT_EQ(table.table, "_results.r_1");
    EXPECT_FALSE(table.permanent);
    EXPECT_EQ(table.label, "SAMPLE");
    EXPECT_EQ(table.meta.row_count, 3u);
    EXPECT_EQ(table.meta.columns.size(), 2u); // no record-order column
    // The reply carries the same SQL that was written to the caller's slot.
    EXPECT_EQ(done->sql, slot);
    EXPECT_TRUE(
        done->sql.starts_with("CREATE TABLE \"_results\".\"r_1\" AS SELECT * EXCLUDE (\"__tessra_rn\")"));
    EXPECT_EQ(engine.scalar("SELECT string_agg(CAST(Id AS VARCHAR), ',' ORDER BY rowid) FROM _results.r_1"),
              "2,1,0");
    const auto listed = analytics::results::list(engine.conn);
    ASSERT_EQ(listed->size(), 1u);
    // The list shows the command text without the blanks that materialise() passes around it.
    EXPECT_EQ(listed->front().command, "SAMPLE x");
    EXPECT_EQ(listed->front().source, "sales");
    EXPECT_EQ(listed->front().label, "SAMPLE");
}

TEST_F(ExecutorTest, NamedTablesAreCheckedCreatedAndAppendedByName) {
    const std::string rows = "SELECT Id, Name FROM sales WHERE Id < 2 ORDER BY Id";
    // The blanks around the name are cut off before the table is created.
    auto created = materialise(table_plan(rows, destination::Table{" Sales2 "}));
    ASSERT_TRUE(created) << created.error().to_string();
    EXPECT_EQ(std::get<executor::TableOutcome>(created->outcome).table, "Sales2");
    EXPECT_TRUE(std::get<executor::TableOutcome>(created->outcome).permanent);

    struct Refusal {
        std::string name;
        std::string message;
    } refusals[] = {{"_x", "Table names starting with _ are reserved"},
                    {"  ", "Table name cannot be empty"},
                    {"sales2", "A table named 'sales2' already exists in this folder"}};
    // "sales2" is refused because of the stored "Sales2": names are compared without regard to
    // case. The empty slot shows that each refusal comes before any SQL.
    for (const auto& r : refusals) {
        auto refused = materialise(table_plan(rows, destination::Table{r.name}));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), CommandError(r.message, 0, 0));
        EXPECT_TRUE(slot.empty());
    }

    // Appended by column name, in record order, to the table as stored.
    auto appended = materialise(table_plan(
        "SELECT * FROM (SELECT 'late' AS Name, 99 AS Id UNION ALL SELECT 'later', 100) ORDER BY Id",
        destination::Table{"sales2"}, true));
    ASSERT_TRUE(appended) << appended.error().to_string();
    const auto& outcome = std::get<executor::TableOutcome>(appended->outcome);
    // The reply gives the name as the table has it, not as the command spelled it.
    EXPECT_EQ(outcome.table, "Sales2");
    EXPECT_TRUE(outcome.permanent);
    // The count is of the whole table, 2 old rows and 2 new ones, not of the rows appended.
    EXPECT_EQ(outcome.meta.row_count, 4u);
    EXPECT_TRUE(appended->sql.starts_with("INSERT INTO \"main\".\"Sales2\" BY NAME SELECT * EXCLUDE"))
        << appended->sql;
    // The appended query gives Name before Id, so matching by position would have put the texts
    // under Id.
    EXPECT_EQ(engine.rows("SELECT Id, Name FROM Sales2 ORDER BY rowid"),
              (Rows{{"0", "n0"}, {"1", "n1"}, {"99", "late"}, {"100", "later"}}));

    // Append to a table that does not exist yet creates it.
    auto fresh = materialise(table_plan(rows, destination::Table{"Fresh"}, true));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->sql.starts_with("CREATE TABLE \"main\".\"Fresh\""));
}

TEST_F(ExecutorTest, OpenedOutputBecomesThePrimaryTable) {
    // The last two arguments are append and open. The new table has one row, so the count of 1
    // below can only come from it and not from sales.
    ASSERT_TRUE(materialise(table_plan("SELECT 1 AS Amount", destination::Table{"Opened"}, false, true)));
    EXPECT_EQ(state.locked([&](const analytics::StateInner& inner) { return inner.primary_tables.at(key); }),
              "Opened");
    auto counted = run("COUNT", "");
    ASSERT_TRUE(counted);
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(counted->outcome).items[0].value, "1");
}

TEST_F(ExecutorTest, PlanVariablesAreStoredOnlyAfterACompleteOutput) {
    auto plan = table_plan("SELECT nope FROM sales");
    // A variable that comes with the plan itself; each of the three outputs below decides whether
    // it gets stored.
    plan.variables = {{"GAPDUP1", Variable{"3", "3", Ty::Number}}};
    auto failed = materialise(plan);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("Command failed: ")) << failed.error().message;
    EXPECT_EQ(failed.error().start, 0u);
    // The SQL is in the slot although it failed, so a caller can still log what was tried.
    EXPECT_TRUE(slot.starts_with("CREATE TABLE"));
    EXPECT_FALSE(state.variables(key).contains("GAPDUP1"));

    // The directory "missing" does not exist, so the session result can be stored but the file
    // cannot be written.
    plan = table_plan("SELECT 1 AS x", destination::File{"missing/out.csv"});
    plan.variables = {{"GAPDUP1", Variable{"3", "3", Ty::Number}}};
    auto unwritten = materialise(plan);
    ASSERT_FALSE(unwritten);
    EXPECT_TRUE(unwritten.error().message.starts_with("Export failed: ")) << unwritten.error().message;
    EXPECT_FALSE(state.variables(key).contains("GAPDUP1"));
    // The session result was made, but it is not listed.
    EXPECT_EQ(*analytics::results::result_tables(engine.conn), (std::vector<std::string>{"r_2"}));
    EXPECT_TRUE(analytics::results::list(engine.conn)->empty());

    plan = table_plan("SELECT 1 AS x", destination::File{"out.csv"});
    plan.variables = {{"GAPDUP1", Variable{"3", "3", Ty::Number}}};
    auto written = materialise(plan);
    ASSERT_TRUE(written) << written.error().to_string();
    // The number is 3 because the two failed statements used up r_1 and r_2; numbers are not
    // handed out again.
    EXPECT_EQ(std::get<executor::TableOutcome>(written->outcome).table, "_results.r_3");
    EXPECT_EQ(analytics::results::list(engine.conn)->size(), 1u);
    // A relative file name is taken from the directory of the database.
    EXPECT_TRUE(std::filesystem::exists(dir / "ws" / "databases" / "out.csv"));
    EXPECT_EQ(state.variables(key).at("GAPDUP1").display, "3");
}

TEST_F(ExecutorTest, SeveralStatementsRunInOrderUntilTheFirstError) {
    // The reply is that of the last statement, while each statement has its own log entry. The
    // amounts below 3 are 0, 1 and 2, hence 3.0.
    auto both = run("COUNT\nTOTAL Amount IF Amount < 3");
    ASSERT_TRUE(both) << both.error().to_string();
    EXPECT_EQ(both->command, "TOTAL");
    EXPECT_EQ(log_rows().size(), 2u);
    EXPECT_EQ(state.variables(key).at("TOTAL1").display, "3.0");

    // No separator is needed between statements. Only Amount 41 passes the first one, which keeps
    // its variable and log entry when the second fails. The error's 6 to 10 counts from the start
    // of "TOTAL Name"; in the whole text the field is at 27 to 31.
    auto second_fails = run("COUNT IF Amount > 40 TOTAL Name");
    ASSERT_FALSE(second_fails);
    EXPECT_EQ(second_fails.error(), CommandError("TOTAL needs a number field, but this is text", 6, 10));
    EXPECT_EQ(state.variables(key).at("COUNT1").display, "1");
    const Rows log = log_rows();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2][0], "COUNT IF Amount > 40");
    EXPECT_EQ(log[3][2], "false");

    // Each statement of a script runs on the session's primary table when there is one.
    state.locked([&](analytics::StateInner& inner) { inner.primary_tables[key] = "other"; });
    // A script differs from a single command here: "sales" is named, yet the primary table is read
    // and reported as the input.
    auto on_primary = run("COUNT COUNT", "sales");
    ASSERT_TRUE(on_primary);
    EXPECT_EQ(on_primary->input, "other");
    EXPECT_EQ(std::get<executor::ScalarsOutcome>(on_primary->outcome).items[0].value, "5");

    // A cancel is seen before the next statement starts; nothing more runs or is logged.
    const auto flag = std::make_shared<std::atomic<bool>>(true);
    auto cancelled = analytics::cancel::with_flag(flag, [&] { return run("COUNT COUNT"); });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), CommandError("Command cancelled", 0, 0));
    // Four entries from before and two from the script on the primary table; the cancelled script
    // added none.
    EXPECT_EQ(log_rows().size(), 6u);
}

} // namespace

namespace {

// SORT on a table large enough for the engine to sort and store in parallel: the rows are stored
// in key order with ties in record order, as a session result and appended to a table, and the
// statement sorts once.
TEST_F(ExecutorTest, SortStoresLargeInputsInKeyThenRecordOrderSortingOnce) {
    // G is NULL for every eleventh Id and otherwise takes 97 values, so each key has thousands of
    // ties whose order must follow Id. kept has the same columns and starts empty, so after the
    // append it must hold exactly the sorted rows.
    engine.exec(
        "CREATE TABLE big AS SELECT range AS Id, CASE WHEN range % 11 = 0 THEN NULL ELSE range % 97 END "
        "AS G, 'v' || (range % 13) AS V FROM range(300000);"
        "CREATE TABLE kept (Id BIGINT, G BIGINT, V VARCHAR)");
    // Positions where the stored order differs from (G descending, NULLs last, then Id).
    const auto misplaced = [&](const std::string& stored) {
        // Numbers the stored rows by rowid and the wanted rows by key, then compares the two
        // positions of each Id. The inner join passes over Ids found on one side only, so this
        // needs the row count check beside it.
        return engine.scalar(
            "SELECT count(*) FROM (SELECT Id, row_number() OVER (ORDER BY rowid) AS at FROM " + stored +
            ") got JOIN (SELECT Id, row_number() OVER (ORDER BY G DESC NULLS LAST, Id) AS at FROM big) want "
            "USING (Id) WHERE got.at <> want.at");
    };
    for (const std::string text : {"SORT ON G D", "SORT ON G D TO kept APPEND"}) {
        auto sorted = run(text, "big");
        ASSERT_TRUE(sorted) << sorted.error().to_string();
        const auto& outcome = std::get<executor::TableOutcome>(sorted->outcome);
        EXPECT_EQ(outcome.meta.row_count, 300000u) << text;
        EXPECT_EQ(misplaced(TableRef::parse(outcome.table).sql()), "0") << text;
        std::size_t sorts = 0;
        // Counts the sorts in the statement by its ORDER BY texts, each search starting one
        // character past the last hit.
        for (auto at = sorted->sql.find("ORDER BY"); at != std::string::npos;
             at = sorted->sql.find("ORDER BY", at + 1)) {
            ++sorts;
        }
        EXPECT_EQ(sorts, 1u) << sorted->sql;
    }

    // EXTRACT stores the records of its scope in record order; a plain filter sorts nothing.
    struct Extract {
        // condition restates the command's scope as a plain filter on big, and sorts says whether
        // the statement is expected to contain an ORDER BY.
        std::string text;
        std::string condition;
        bool sorts;
    };
    // FIRST limits the records before IF filters them: FIRST 100000 means Id < 100000 and not the
    // first 100000 matches. WHILE ends at the first record that fails, which equals a filter here
    // because Id rises in record order. Every extract keeps Id, which the comparison joins on.
    const std::vector<Extract> extracts = {
        {"EXTRACT RECORD IF G > 50", "G > 50", false},
        {"EXTRACT FIELDS V, Id IF G > 50 FIRST 100000", "Id < 100000 AND G > 50", true},
        {"EXTRACT FIELDS Id, V WHILE Id < 250000 IF G < 7", "Id < 250000 AND G < 7", true}};
    for (const auto& [text, condition, sorts] : extracts) {
        auto extracted = run(text, "big");
        ASSERT_TRUE(extracted) << extracted.error().to_string();
        const std::string stored =
            TableRef::parse(std::get<executor::TableOutcome>(extracted->outcome).table).sql();
        // Unlike the check for SORT, the full join keeps rows that are missing or extra in the
        // stored table. One of their positions is NULL, which IS DISTINCT FROM counts where <>
        // would not, so no separate row count is needed.
        EXPECT_EQ(
            engine.scalar("SELECT count(*) FROM (SELECT Id, row_number() OVER (ORDER BY rowid) AS at FROM " +
                          stored +
                          ") got FULL JOIN (SELECT Id, row_number() OVER (ORDER BY Id) AS at FROM big "
                          "WHERE " +
                          condition + ") want USING (Id) WHERE got.at IS DISTINCT FROM want.at"),
            "0")
            << text;
        EXPECT_EQ(extracted->sql.find("ORDER BY") != std::string::npos, sorts) << extracted->sql;
    }
}

} // namespace
