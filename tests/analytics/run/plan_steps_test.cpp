// Planning reads no data: what a plan needs of the data is a step that the executor runs on the
// run's connection. Whole command runs are in the case files (tests/analytics/cases).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/plan/cancel.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "analytics/run/executor.hpp"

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
        const std::string sql = analytics::sqlgen::to_sql(done->plan);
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
    EXPECT_NE(analytics::sqlgen::to_sql(done->plan).find("AS NOT MATERIALIZED"), std::string::npos);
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
        const std::string sql = analytics::sqlgen::to_sql(done->plan);
        EXPECT_NE(sql.find(c.holds), std::string::npos) << sql;
        std::string counted;
        for (const auto& [name, variable] : done->variables) {
            counted = name == "GAPDUP1" ? variable.display : counted;
        }
        EXPECT_EQ(counted, c.gapdup1);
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
    const plan::step::Work work{"note the connection", [trace](db::Connection& conn) -> plan::Next {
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
    EXPECT_EQ(analytics::sqlgen::to_sql(done->plan), "SELECT 1 AS x");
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
            engine.conn, plan::after("TEST", plan::step::Work{"x", [&](db::Connection&) {
                                                                  reached->push_back("work");
                                                                  return plan::Next(finished("TEST"));
                                                              }}));
    });
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), CommandError("Command cancelled", 0, 0));
    EXPECT_EQ(*reached, std::vector<std::string>{"rows"});
}

} // namespace
