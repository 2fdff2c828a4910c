// Planning reads no data: what a plan needs of the data is a step that the executor runs on the
// run's connection. Whole command runs are in the case files (tests/analytics/cases).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/executor.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace {

namespace commands = analytics::commands;
namespace plan = analytics::plan;
namespace executor = analytics::executor;
using analytics::error::CommandError;

class PlanSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        // Mostly keys of their own (two repeated), and mostly one key.
        engine.exec("CREATE TABLE unique_keys AS SELECT CASE WHEN i IN (7, 9) THEN 1 ELSE i END AS K, i AS V "
                    "FROM range(1000) r(i);"
                    "CREATE TABLE same_keys AS SELECT CASE WHEN i = 3 THEN 2 ELSE 1 END AS K, i AS V "
                    "FROM range(1000) r(i)");
    }

    // Planned against a connection to a database that holds none of the tables: a planner that
    // read data would fail or plan around the failure.
    plan::Next planned(const std::string& text, const std::string& table) {
        auto command = commands::parse(text);
        EXPECT_TRUE(command) << text;
        columns = engine.columns(table);
        const commands::planner::Context context{columns,   empty.conn,   table, text,
                                                 variables, std::nullopt, 0};
        return commands::plan_command(std::move(*command), context);
    }

    analytics::testing::Engine engine;
    analytics::testing::Engine empty;
    std::vector<ColumnInfo> columns;
    analytics::binder::Variables variables;
};

TEST_F(PlanSteps, DuplicatesLeavesItsHashPassToTheRun) {
    struct Case {
        std::string table;
        bool narrowed; // the grouping reads only the records whose hash repeats
    };
    for (const Case& c : {Case{"unique_keys", true}, Case{"same_keys", false}}) {
        SCOPED_TRACE(c.table);
        auto first = planned("DUPLICATES ON K", c.table);
        ASSERT_TRUE(first) << first.error().to_string();
        ASSERT_TRUE(first->step);
        const auto* count = std::get_if<plan::step::Rows>(&*first->step);
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(count->sql.starts_with("SELECT count(*) FROM (SELECT CAST(hash(\"K\")")) << count->sql;

        auto done = executor::complete(engine.conn, std::move(*first));
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_FALSE(done->step);
        EXPECT_EQ(done->command, "DUPLICATES");
        const std::string sql = analytics::sqlgen::to_sql(done->plan, analytics::plan::WorkingNames());
        EXPECT_EQ(sql.find("IN (SELECT __h FROM temp.main.") != std::string::npos, c.narrowed) << sql;
        EXPECT_EQ(sql.find("AS NOT MATERIALIZED") == std::string::npos, c.narrowed) << sql;
    }
}

TEST_F(PlanSteps, AFailedHashPassPlansWithoutNarrowing) {
    // The pass fails in the run (here: its table is missing); the plan then groups every record,
    // and the statement fails with the command's usual message when it runs.
    auto first = planned("DUPLICATES ON K", "unique_keys");
    ASSERT_TRUE(first);
    auto done = executor::complete(empty.conn, std::move(*first));
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_FALSE(done->step);
    EXPECT_NE(
        analytics::sqlgen::to_sql(done->plan, analytics::plan::WorkingNames()).find("AS NOT MATERIALIZED"),
        std::string::npos);
}

// What a plan's first step reads, or does when it reads no query.
std::string first_read(const plan::Step& step) {
    return std::visit(
        [](const auto& one) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(one)>, plan::step::Work>) {
                return one.what;
            } else {
                return one.sql;
            }
        },
        step);
}

// The planners that read the data in passes of their own plan those passes as steps: planned
// against a database without the table, each answers its first step, and the run's steps then
// answer the plan or the message the pass has always given.
TEST_F(PlanSteps, PassesOverTheDataAreStepsOfTheRun) {
    // 100 records: K counts them, missing where i % 10 = 3 (ten gaps of one value); Amount is 1.5 i
    // (7425 monetary units in all); Paid is a month apart but skips March 2024; Huge is beyond the
    // ticks of a whole real key.
    engine.exec("CREATE TABLE ledger AS SELECT i AS Id, CASE WHEN i % 10 = 3 THEN NULL ELSE i END AS K, "
                "CAST(i * 1.5 AS DOUBLE) AS Amount, CAST(1e38 AS DOUBLE) AS Huge, "
                "CAST(DATE '2024-01-15' + to_months(CAST(CASE WHEN i < 2 THEN i ELSE i + 1 END AS INTEGER)) "
                "AS DATE) AS Paid FROM range(100) r(i)");
    struct Case {
        std::string text;
        std::string first;   // the start of what the first step reads or does
        std::string error;   // the run's message; empty when the plan completes
        std::string holds;   // what the completed plan reads that the run's steps left it
        std::string gapdup1; // GAPDUP1 as counted in the run, when it is
    };
    const std::string typed = "DESCRIBE SELECT __value FROM (SELECT ";
    const std::string typed_key = "DESCRIBE SELECT \"K\" AS __value FROM (";
    const std::string units = "SELECT CAST(coalesce(sum(abs(\"Amount\")), 0) AS DOUBLE) FROM (";
    const std::string gap_ends = "__tessra_work_gaps";
    const std::string missed_runs = "__tessra_work_gap_runs";
    const std::string drawn = "__tessra_work_sample";
    const std::string clustered = "cluster the records' key vectors";
    const Case cases[] = {
        {"GAPS ON K", typed, "", gap_ends, ""},
        // Appended rows are counted beforehand: by the streamed pass, or by a count after the sort.
        {"GAPS ON K APPEND TO 'gaps.csv'", typed, "", gap_ends, "10"},
        {"GAPS ON K PRESORT APPEND TO 'gaps.csv'", typed, "", "", "10"},
        {"GAPS ON Amount MISSING", typed, "", gap_ends, ""},
        {"GAPS ON Huge", typed,
         "GAPS counts this key in steps of 1, so its values must be smaller than 10^37 in magnitude; use a "
         "fixed DECIMAL field",
         "", ""},
        {"GAPS ON Paid EVERY 1 MONTH EACH PERIOD", "DESCRIBE SELECT \"Paid\" AS __value FROM (", "",
         missed_runs, "1"},
        {"GAPS ON K EVERY 1 MONTH", typed_key,
         "GAPS EVERY needs a date or date-time field; change the column's type to Date first", "", ""},
        // Monetary units are summed, drawn and matched to their records in the run.
        {"SAMPLE ON Amount NUMBER 5 RANDOM 3 FIELDS Id", units, "", drawn, ""},
        {"SAMPLE ON Amount NUMBER 5 POPULATION 7425 RANDOM 3 NOREPLACEMENT FIELDS Id",
         "DESCRIBE SELECT \"Amount\" FROM (", "", drawn, ""},
        {"SAMPLE ON Amount NUMBER 7426 RANDOM 3 FIELDS Id", units,
         "NUMBER is larger than the population of 7425 monetary units", "", ""},
        // The records are read, clustered and offered to the statement in the run; the clustering's
        // refusals still come before an OTHER field that is not there.
        {"CLUSTER ON Amount KVALUE 2 ITERATIONS 20 INITIALIZATIONS 1 SEED 42 OTHER Id", clustered, "",
         "tessra_cluster_of(", ""},
        {"CLUSTER ON Amount KVALUE 101 ITERATIONS 20 INITIALIZATIONS 1 SEED 42 OTHER Nope", clustered,
         "KVALUE exceeds the number of selected records", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto first = planned(c.text, "ledger");
        ASSERT_TRUE(first) << first.error().to_string();
        ASSERT_TRUE(first->step);
        EXPECT_TRUE(first_read(*first->step).starts_with(c.first)) << first_read(*first->step);

        auto done = executor::complete(engine.conn, std::move(*first));
        if (!c.error.empty()) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), CommandError(c.error, 0, 0));
            continue;
        }
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_FALSE(done->step);
        const std::string sql = analytics::sqlgen::to_sql(done->plan, analytics::plan::WorkingNames());
        EXPECT_NE(sql.find(c.holds), std::string::npos) << sql;
        std::string counted;
        for (const auto& [name, variable] : done->variables) {
            counted = name == "GAPDUP1" ? variable.display : counted;
        }
        EXPECT_EQ(counted, c.gapdup1);
    }
}

TEST_F(PlanSteps, PivotTakesAThousandColumnCombinations) {
    // The wide run is in pivot.test. One filtered aggregate per value column made the engine's
    // memory grow with the square of the columns; the cells now come from one grouping that the
    // engine's PIVOT spreads, so no value column carries a filter of its own.
    engine.exec("CREATE TABLE wide AS SELECT i % 2 AS G, i AS V FROM range(1001) r(i);"
                "CREATE TABLE t (Region VARCHAR, FY INTEGER, Amount DECIMAL(18,2));"
                "INSERT INTO t VALUES ('North', 2023, 10), ('South', 2024, 20)");
    auto sql_of = [&](const std::string& text, const std::string& table) {
        auto first = planned(text, table);
        EXPECT_TRUE(first) << text << ": " << (first ? "" : first.error().to_string());
        auto done = executor::complete(engine.conn, std::move(*first));
        EXPECT_TRUE(done) << text << ": " << (done ? "" : done.error().to_string());
        return analytics::sqlgen::to_sql(done->plan, analytics::plan::WorkingNames());
    };
    const std::string sql = sql_of("PIVOT ROWS G COLUMNS V VALUES COUNT IF V < 1000", "wide");
    std::size_t columns = 0;
    for (auto at = sql.find("_v0\" AS \""); at != std::string::npos; at = sql.find("_v0\" AS \"", at + 1)) {
        ++columns;
    }
    EXPECT_EQ(columns, 1001u);
    EXPECT_NE(sql.find("AS \"999\""), std::string::npos);
    EXPECT_EQ(sql.find("FILTER"), std::string::npos);

    const std::string counted = sql_of("PIVOT ROWS Region COLUMNS FY VALUES COUNT", "t");
    EXPECT_NE(counted.find("NULLIF(count(*), 0) AS __a0"), std::string::npos) << counted;
    EXPECT_EQ(counted.find("FILTER"), std::string::npos) << counted;
}

// The long work of a step (reading the key vectors and clustering them, adding up the running totals
// of the monetary units) asks the interrupt that the run hands it and ends with its answer; the run's
// interrupt answers "Command cancelled" once the run's cancel flag is set.
TEST_F(PlanSteps, AStepsOwnWorkStopsOnceTheRunIsCancelled) {
    engine.exec(
        "CREATE TABLE ledger AS SELECT i AS Id, CAST(i * 1.5 AS DOUBLE) AS Amount FROM range(100) r(i)");
    for (const std::string text : {"CLUSTER ON Amount KVALUE 2 ITERATIONS 20 INITIALIZATIONS 1 SEED 42",
                                   "SAMPLE ON Amount NUMBER 5 POPULATION 7425 RANDOM 3 FIELDS Id"}) {
        SCOPED_TRACE(text);
        auto next = planned(text, "ledger");
        while (next && next->step && std::holds_alternative<plan::step::Rows>(*next->step)) {
            const auto rows = std::get<plan::step::Rows>(*next->step);
            next = rows.then(engine.conn.query(rows.sql));
        }
        ASSERT_TRUE(next) << next.error().to_string();
        ASSERT_TRUE(next->step && std::holds_alternative<plan::step::Work>(*next->step));
        const auto work = std::get<plan::step::Work>(*next->step);
        const auto flag = std::make_shared<std::atomic<bool>>(true);
        const auto run_work = [&] {
            return analytics::cancel::with_flag(
                flag, [&] { return work.run(engine.conn, analytics::cancel::interrupt()); });
        };
        auto stopped = run_work();
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), CommandError("Command cancelled", 0, 0));
        flag->store(false);
        auto done = run_work();
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_FALSE(done->step);
    }
}

// The commands that need the data's values for their columns (PIVOT, CROSSTAB, TRANSPOSE) and those
// that need another table's columns (the two-table commands, APPEND), planned against a folder whose
// tables have the columns of the real ones but fail every read of their rows. The plan's steps then
// run on the real folder, and the plan's rows are those worked out by hand from the tables.
class Hollow : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.exec(
            "CREATE TABLE sales (Region VARCHAR, FY INTEGER, Amount DECIMAL(18,2), Day DATE);"
            "INSERT INTO sales VALUES ('North', 2023, 10, '2024-01-10'), "
            "('North', 2024, 30, '2024-01-20'), ('South', 2023, 50, '2024-01-02');"
            "CREATE TABLE late_sales AS SELECT * FROM sales WHERE false;"
            "INSERT INTO late_sales VALUES ('North', 2025, 7, '2024-02-01');"
            "CREATE TABLE regions (Region VARCHAR, Manager VARCHAR, Opened DATE);"
            "INSERT INTO regions VALUES ('North', 'Ann', '2024-01-05'), ('South', 'Bo', '2024-01-01')");
        for (const std::string table : {"sales", "late_sales", "regions"}) {
            std::vector<std::string> items;
            for (const ColumnInfo& column : engine.columns(table)) {
                items.push_back(
                    text::format("CAST(NULL AS {}) AS {}", column.sql_type, names::quote_ident(column.name)));
            }
            hollow.exec(
                text::format("CREATE VIEW {} AS SELECT {} FROM (VALUES (1)) WHERE error('{} read') IS NULL",
                             table, joined(items, ", "), table));
        }
    }

    // The header and rows of the plan's relation in record order, cells joined by "|".
    std::vector<std::string> lines(const plan::LogicalPlan& relation) {
        const std::string sql = analytics::sqlgen::to_sql(relation, analytics::plan::WorkingNames());
        auto rows = engine.conn.query(text::format("SELECT * EXCLUDE ({}) FROM ({}) ORDER BY {}",
                                                   analytics::plan::WorkingNames().rn(), sql,
                                                   analytics::plan::WorkingNames().rn()));
        EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
        std::vector<std::string> out;
        if (!rows) {
            return out;
        }
        std::vector<std::string> cells;
        for (std::uint64_t c = 0; c < rows->column_count(); ++c) {
            cells.push_back(rows->column_name(c));
        }
        out.push_back(joined(cells, "|"));
        for (std::uint64_t r = 0; r < rows->row_count(); ++r) {
            cells.clear();
            for (std::uint64_t c = 0; c < rows->column_count(); ++c) {
                cells.push_back(rows->text(c, r).value_or("NULL"));
            }
            out.push_back(joined(cells, "|"));
        }
        return out;
    }

    static std::string joined(const std::vector<std::string>& items, std::string_view separator) {
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += (i == 0 ? "" : std::string(separator)) + items[i];
        }
        return out;
    }

    analytics::testing::Engine engine;
    analytics::testing::Engine hollow;
    analytics::binder::Variables variables;
};

TEST_F(Hollow, PlanningReadsNoRowsOfAnyTable) {
    ASSERT_FALSE(hollow.conn.query("SELECT count(*) FROM sales")); // the premise: rows cannot be read
    struct Case {
        std::string text;
        std::string table;
        std::optional<std::string> secondary;
        bool step; // the plan reads the data's values in the run before its statement
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"PIVOT ROWS Region COLUMNS FY VALUES SUM(Amount)",
         "sales",
         std::nullopt,
         true,
         {"Region|2023|2024|Grand Total|Row Type|Level", "North|10.00|30.00|40.00|Detail|1",
          "South|50.00|NULL|50.00|Detail|1", "Grand Total|60.00|30.00|90.00|Grand Total|0"}},
        {"CROSSTAB ON Region COLUMNS FY COUNT",
         "sales",
         std::nullopt,
         true,
         {"Region|2023_COUNT|2024_COUNT", "North|1|1", "South|1|0"}},
        {"TRANSPOSE",
         "regions",
         std::nullopt,
         true,
         {"Region|North|South", "Manager|Ann|Bo", "Opened|2024-01-05|2024-01-01"}},
        {"JOIN PKEY Region FIELDS Region Amount SKEY Region WITH Manager",
         "sales",
         "regions",
         false,
         {"Region|Amount|Manager", "North|10.00|Ann", "North|30.00|Ann", "South|50.00|Bo"}},
        {"FUZZYJOIN LEVDISTANCE DISTANCE 1 PKEY Region SKEY Region FIELDS Amount WITH Manager TO fj",
         "sales",
         "regions",
         false,
         {"Amount|Manager|MATCH_DISTANCE", "10.00|Ann|0", "30.00|Ann|0", "50.00|Bo|0"}},
        {"MERGE ON Region TO merged",
         "sales",
         "late_sales",
         false,
         {"Region|FY|Amount|Day", "North|2023|10.00|2024-01-10", "North|2024|30.00|2024-01-20",
          "North|2025|7.00|2024-02-01", "South|2023|50.00|2024-01-02"}},
        {"APPEND regions, late_sales COMMONFIELDS SOURCETABLE",
         "sales",
         std::nullopt,
         false,
         {"Region|SOURCE_TABLE", "North|regions", "South|regions", "North|late_sales"}},
        // The activation column is labelled with the secondary table's name as stored.
        {"FIRSTUSE ON Day PKEY Region SKEY Region ACTIVATED Opened",
         "sales",
         "regions",
         false,
         {"Region|FY|Amount|Day|Opened (regions)|DAYS_TO_FIRST", "North|2023|10.00|2024-01-10|2024-01-05|5",
          "South|2023|50.00|2024-01-02|2024-01-01|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto command = commands::parse(c.text);
        ASSERT_TRUE(command) << command.error().to_string();
        const std::vector<ColumnInfo> columns = engine.columns(c.table);
        const commands::planner::Context context{columns,   hollow.conn, c.table, c.text,
                                                 variables, c.secondary, 0};
        auto first = commands::plan_command(std::move(*command), context);
        ASSERT_TRUE(first) << first.error().to_string();
        EXPECT_EQ(first->step.has_value(), c.step);
        auto done = executor::complete(engine.conn, std::move(*first));
        ASSERT_TRUE(done) << done.error().to_string();
        EXPECT_FALSE(done->step);
        EXPECT_EQ(lines(done->plan), c.lines);
    }
}

// A plan of one step of each kind, recording what each continuation received.
struct Trace {
    std::vector<std::string> seen;
};

plan::PlannedCommand finished(const char* word) {
    return plan::PlannedCommand{word, plan::node::Select{{"SELECT 1 AS x"}, {}}, plan::output::Scalars{}, {}};
}

TEST_F(PlanSteps, EachStepHandsWhatItReadToTheNext) {
    auto trace = std::make_shared<Trace>();
    const plan::step::Work work{"note the connection",
                                [trace](db::Connection& conn, const plan::Interrupt&) -> plan::Next {
                                    trace->seen.push_back(conn.query("SELECT 5")->text(0, 0).value_or(""));
                                    return finished("TEST");
                                }};
    const plan::step::Chunks chunks{"SELECT range AS i FROM range(5000)",
                                    [trace](const db::Chunk& chunk) -> std::expected<bool, CommandError> {
                                        trace->seen.push_back("chunk");
                                        return chunk.int64(0, 0) == 0; // the first chunk only
                                    },
                                    [trace, work](std::expected<bool, CommandError> whole) -> plan::Next {
                                        trace->seen.push_back(whole ? (*whole ? "whole" : "stopped")
                                                                    : whole.error().message);
                                        return plan::after("TEST", work);
                                    }};
    const plan::step::Rows failing{"SELECT * FROM missing_table",
                                   [trace, chunks](Result<db::QueryResult> rows) {
                                       trace->seen.push_back(rows ? "rows" : "failed");
                                       return plan::Next(plan::after("TEST", chunks));
                                   }};
    auto done = executor::complete(
        engine.conn,
        plan::after("TEST", plan::step::Rows{"SELECT 41 + 1", [trace, failing](auto rows) {
                                                 trace->seen.push_back(rows->text(0, 0).value_or(""));
                                                 return plan::Next(plan::after("TEST", failing));
                                             }}));
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_FALSE(done->step);
    EXPECT_EQ(analytics::sqlgen::to_sql(done->plan, analytics::plan::WorkingNames()), "SELECT 1 AS x");
    EXPECT_EQ(trace->seen, (std::vector<std::string>{"42", "failed", "chunk", "chunk", "stopped", "5"}));

    // A continuation's failure ends the run with it.
    auto refused = executor::complete(
        engine.conn,
        plan::after("TEST", plan::step::Rows{"SELECT 1", [](auto) -> plan::Next {
                                                 return std::unexpected(CommandError("no", 1, 2));
                                             }}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CommandError("no", 1, 2));
}

TEST_F(PlanSteps, ACancelledRunRunsNoFurtherStep) {
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    auto reached = std::make_shared<std::vector<std::string>>();
    // Cancelled while a step reads: the read fails, and the run ends without its continuation.
    const plan::step::Chunks read{"SELECT range FROM range(100000)",
                                  [flag](const db::Chunk&) -> std::expected<bool, CommandError> {
                                      flag->store(true);
                                      return true;
                                  },
                                  [reached](auto) -> plan::Next {
                                      reached->push_back("after the read");
                                      return finished("TEST");
                                  }};
    auto stopped = analytics::cancel::with_flag(flag, [&] {
        return executor::complete(engine.conn,
                                  plan::after("TEST", plan::step::Rows{"SELECT 1", [&](auto) {
                                                                           reached->push_back("rows");
                                                                           return plan::Next(
                                                                               plan::after("TEST", read));
                                                                       }}));
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), CommandError("Command cancelled", 0, 0));
    EXPECT_EQ(*reached, std::vector<std::string>{"rows"});

    // Cancelled before the run: no step runs at all.
    auto never = analytics::cancel::with_flag(flag, [&] {
        return executor::complete(
            engine.conn,
            plan::after("TEST", plan::step::Work{"x", [&](db::Connection&, const plan::Interrupt&) {
                                                     reached->push_back("work");
                                                     return plan::Next(finished("TEST"));
                                                 }}));
    });
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), CommandError("Command cancelled", 0, 0));
    EXPECT_EQ(*reached, std::vector<std::string>{"rows"});
}

} // namespace
