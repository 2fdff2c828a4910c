// Session results kept as queries until first read: they must read exactly as results stored at run
// time would, whatever happens to their source tables afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/plan/commands/command_plan.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "analytics/run/results.hpp"
#include "analytics/run/session.hpp"
#include "grid/retype.hpp"
#include "store/catalog.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace executor = analytics::executor;
namespace results = analytics::results;
using analytics::testing::Engine;
using testing_support::TempDir;

class KeptResults : public ::testing::Test {
  public:
    void SetUp() override {
        // Amounts 1..n with every third one above 10; Id runs with the record order.
        raw("CREATE TABLE sales AS SELECT range + 1 AS Id, CAST((range * 7) % 23 AS INTEGER) AS Amount, "
            "'V' || (range % 4) AS Vendor, DATE '2024-01-01' + CAST(range AS INTEGER) AS InvDate FROM "
            "range(20)");
        ASSERT_TRUE(catalog::table_info(conn(), "sales"));
    }

    db::Connection& conn() { return engine->conn; }
    // The folder's engine closed and opened again, as an idle folder is.
    void reopen() {
        engine.reset();
        engine = std::make_unique<Engine>(key);
    }

    // Statements run as they are, past the helpers that store kept results first.
    void raw(const std::string& sql) { ASSERT_TRUE(conn().execute(sql)) << sql; }
    std::string raw_scalar(const std::string& sql) {
        auto rows = conn().query(sql);
        EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
        return rows && rows->row_count() > 0 ? rows->text(0, 0).value_or("NULL") : "<no rows>";
    }

    executor::CommandResponse run(const std::string& text, const std::string& table = "sales") {
        auto reply = executor::run_command(conn(), state, key, table, text, 0);
        EXPECT_TRUE(reply) << text << ": " << (reply ? "" : reply.error().to_string());
        return reply ? *reply : executor::CommandResponse{};
    }

    static std::string table_of(const executor::CommandResponse& reply) {
        return std::get<executor::TableOutcome>(reply.outcome).table;
    }

    bool kept(const std::string& reference) {
        const std::string view = "p_" + reference.substr(reference.find("r_") + 2);
        return raw_scalar(
                   "SELECT count(*) FROM duckdb_views() WHERE schema_name = '_results' AND view_name = '" +
                   view + "'") == "1";
    }
    bool stored(const std::string& reference) {
        const std::string name = reference.substr(reference.find('.') + 1);
        return raw_scalar(
                   "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_results' AND table_name = '" +
                   name + "'") == "1";
    }

    // The result as the grid reads it: columns first, then every row by record number.
    std::string read(const std::string& reference) {
        auto columns = query::columns(conn(), reference);
        if (!columns) {
            return "error: " + columns.error().message;
        }
        return raw_scalar("SELECT string_agg(CAST(rowid + 1 AS VARCHAR) || ':' || CAST(Id AS VARCHAR), ' ' "
                          "ORDER BY rowid) FROM " +
                          TableRef::parse(reference).sql());
    }

    // The header and the rows of a result or table in record order, cells joined by "|".
    std::vector<std::string> lines(const std::string& reference) {
        std::vector<std::string> out;
        if (!query::columns(conn(), reference)) {
            return out;
        }
        auto rows = conn().query("SELECT * FROM " + TableRef::parse(reference).sql() + " ORDER BY rowid");
        EXPECT_TRUE(rows) << reference;
        if (!rows) {
            return out;
        }
        const auto joined = [&](auto cell) {
            std::string line;
            for (std::uint64_t c = 0; c < rows->column_count(); ++c) {
                line += (c == 0 ? "" : "|") + cell(c);
            }
            return line;
        };
        out.push_back(joined([&](std::uint64_t c) { return rows->column_name(c); }));
        for (std::uint64_t r = 0; r < rows->row_count(); ++r) {
            out.push_back(joined([&](std::uint64_t c) { return rows->text(c, r).value_or("NULL"); }));
        }
        return out;
    }

    TempDir dir;
    std::string key = (dir / "f.duckdb").string();
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(key);
    analytics::AnalyticsState state;
};

// Record number and Id of the rows with Amount > 10, worked out apart in python from (i * 7) % 23.
const std::string above_ten = "1:3 2:4 3:6 4:7 5:10 6:13 7:14 8:16 9:17 10:19 11:20";

TEST_F(KeptResults, AResultIsKeptUntilItsFirstReadAndThenReadsAsStored) {
    const auto reply = run("EXTRACT RECORD IF Amount > 10");
    const std::string result = table_of(reply);
    const auto& meta = std::get<executor::TableOutcome>(reply.outcome).meta;
    EXPECT_EQ(meta.row_count, 11u);
    ASSERT_EQ(meta.columns.size(), 4u);
    EXPECT_EQ(meta.columns[1].name, "Amount");
    EXPECT_EQ(meta.columns[1].sql_type, "INTEGER");
    EXPECT_TRUE(kept(result));
    EXPECT_FALSE(stored(result));
    // Listed as any result, with its row count.
    const auto listed = results::list(conn());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().table, result);
    EXPECT_EQ(listed->front().row_count, 11u);

    EXPECT_EQ(read(result), above_ten);
    EXPECT_FALSE(kept(result));
    EXPECT_TRUE(stored(result));
    // A sorted result keeps its order too: Amount descending, record order breaking ties.
    const std::string sorted = table_of(run("SORT ON Amount D IF Amount > 18"));
    EXPECT_TRUE(kept(sorted));
    EXPECT_EQ(read(sorted), "1:14 2:4 3:17 4:7");
}

// The reply describes a kept result from the pass that counts it; the description must be the one the
// stored table gives later, for awkward names and for a result without rows alike.
TEST_F(KeptResults, TheRepliedColumnsAreThoseOfTheStoredResult) {
    raw("CREATE TABLE odd AS SELECT 'x' AS \"a \"\"b\"\" c\", CAST(range AS DECIMAL(18,2)) AS "
        "\"first(Amount)\", "
        "DATE '2024-01-01' + CAST(range AS INTEGER) AS \"Date\", TIMESTAMP '2024-01-01 10:00:00' AS Stamp, "
        "range % 2 = 0 AS Flag, CAST(range AS HUGEINT) AS Big FROM range(5)");
    ASSERT_TRUE(catalog::table_info(conn(), "odd"));
    for (const char* text : {"EXTRACT RECORD IF Big > 1", "EXTRACT RECORD IF Big > 100"}) {
        SCOPED_TRACE(text);
        const auto reply = run(text, "odd");
        const std::string result = table_of(reply);
        ASSERT_TRUE(kept(result));
        const auto replied = std::get<executor::TableOutcome>(reply.outcome).meta.columns;
        const auto described = query::columns(conn(), result);
        ASSERT_TRUE(described) << described.error().message;
        ASSERT_TRUE(stored(result));
        ASSERT_EQ(replied.size(), described->size());
        for (std::size_t i = 0; i < replied.size(); ++i) {
            EXPECT_EQ(replied[i].name, (*described)[i].name);
            EXPECT_EQ(replied[i].sql_type, (*described)[i].sql_type);
        }
        EXPECT_EQ(replied.front().name, "a \"b\" c");
        EXPECT_EQ(replied[1].sql_type, "DECIMAL(18,2)");
    }
}

// Each later change to the source table stores the kept result first, so it still shows the rows
// of the moment it was made.
TEST_F(KeptResults, AChangeToASourceTableLeavesTheResultAsItWas) {
    struct Change {
        const char* name;
        std::function<void(KeptResults&)> apply;
    };
    const std::vector<Change> changes = {
        {"rows appended by a command",
         [](KeptResults& t) { t.run("EXTRACT RECORD IF Amount > 10 TO sales APPEND"); }},
        {"a column retyped",
         [](KeptResults& t) { ASSERT_TRUE(retype::apply(t.conn(), "sales", "Id", ColumnKind::Text, {})); }},
        {"a column renamed",
         [](KeptResults& t) { ASSERT_TRUE(retype::rename(t.conn(), "sales", "Amount", "Total")); }},
        {"the table renamed",
         [](KeptResults& t) {
             ASSERT_TRUE(catalog::update(t.conn(), "sales", TableUpdate{std::string("sales2"), {}, {}}));
         }},
        {"the table deleted", [](KeptResults& t) { ASSERT_TRUE(catalog::delete_table(t.conn(), "sales")); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        raw("DROP TABLE IF EXISTS sales; DROP TABLE IF EXISTS sales2");
        reopen();
        SetUp();
        const std::string result = table_of(run("EXTRACT RECORD IF Amount > 10"));
        ASSERT_TRUE(kept(result));
        change.apply(*this);
        EXPECT_FALSE(kept(result));
        EXPECT_EQ(read(result), above_ten);
    }
}

TEST_F(KeptResults, DeletingPruningAndClearingDropTheViews) {
    const std::string first = table_of(run("EXTRACT RECORD IF Amount > 10"));
    const std::string second = table_of(run("EXTRACT RECORD IF Amount > 12"));
    ASSERT_TRUE(kept(first) && kept(second));
    ASSERT_TRUE(results::delete_result(conn(), "r_2"));
    EXPECT_FALSE(kept(second));
    EXPECT_EQ(read(second),
              "error: Result 'r_2' is no longer available (results are cleared when the app restarts)");
    // The 31st result prunes the oldest one, kept or stored alike.
    for (int i = 0; i < 30; ++i) {
        run("EXTRACT RECORD IF Amount > 1");
    }
    EXPECT_FALSE(kept(first));
    EXPECT_FALSE(stored(first));
    EXPECT_EQ(results::list(conn())->size(), 30u);
    EXPECT_EQ(raw_scalar("SELECT count(*) FROM duckdb_views() WHERE schema_name = '_results'"), "30");
    ASSERT_TRUE(results::clear_session(conn()));
    EXPECT_EQ(raw_scalar("SELECT count(*) FROM duckdb_views() WHERE schema_name = '_results'"), "0");
    EXPECT_TRUE(results::list(conn())->empty());
}

TEST_F(KeptResults, AnEngineClosedWhileIdleStillHasTheResultAndARestartHasNone) {
    const std::string result = table_of(run("EXTRACT RECORD IF Amount > 10"));
    ASSERT_TRUE(kept(result));
    // The same launch opens the folder again: the kept result is still there to read.
    reopen();
    EXPECT_EQ(read(result), above_ten);
    const std::string again = table_of(run("EXTRACT RECORD IF Amount > 10"));
    ASSERT_TRUE(kept(again));
    // A new launch clears every result, kept ones included.
    reopen();
    analytics::AnalyticsState relaunched;
    ASSERT_TRUE(relaunched.start_session(key, conn()));
    EXPECT_FALSE(kept(again));
    EXPECT_EQ(read(again),
              "error: Result 'r_2' is no longer available (results are cleared when the app restarts)");
}

// Rows that come from a session result, a temporary table (GAPS) or a value that differs between reads
// are stored at once; so is a result written to a file.
TEST_F(KeptResults, ResultsThatCannotWaitAreStoredAtOnce) {
    const std::string first = table_of(run("EXTRACT RECORD IF Amount > 10"));
    const std::string from_result = table_of(run("EXTRACT RECORD IF Amount > 15", first));
    EXPECT_TRUE(stored(first));
    EXPECT_TRUE(stored(from_result));
    EXPECT_EQ(read(from_result), "1:4 2:7 3:10 4:14 5:17 6:20");
    for (const char* text : {"GAPS ON Id", "DUPLICATES ON Id", "SORT ON Id TO \"x.csv\"", "AGE ON InvDate"}) {
        SCOPED_TRACE(text);
        const std::string result = table_of(run(text));
        EXPECT_TRUE(stored(result));
        EXPECT_FALSE(kept(result));
    }
}

// Many records, so the engine reads them in parallel: the kept result must still come back in record
// order, and equal the rows picked by a plain filter.
TEST_F(KeptResults, ALargeResultKeepsTheRecordOrder) {
    raw("CREATE TABLE big AS SELECT range AS Id, CAST(hash(range) % 1000 AS INTEGER) AS Amount FROM "
        "range(600000)");
    const std::string result = table_of(run("EXTRACT RECORD IF Amount > 500", "big"));
    ASSERT_TRUE(kept(result));
    ASSERT_TRUE(query::columns(conn(), result));
    const std::string name = TableRef::parse(result).sql();
    EXPECT_EQ(raw_scalar("SELECT count(*) FROM big WHERE Amount > 500"),
              raw_scalar("SELECT count(*) FROM " + name));
    // Out of order where a row's Id is not above the previous row's.
    EXPECT_EQ(raw_scalar("SELECT count(*) FROM (SELECT Id, lag(Id) OVER (ORDER BY rowid) AS before FROM " +
                         name + ") WHERE Id <= before"),
              "0");
    EXPECT_EQ(raw_scalar("SELECT sum(Id) FROM big WHERE Amount > 500"),
              raw_scalar("SELECT sum(Id) FROM " + name));
}

// Two-table commands over a SECONDARY table that is a result still kept as a query, and APPEND
// naming one: planning learns the result's columns from the view that stands for it and leaves it
// kept; the run then stores it and reads its rows.
TEST_F(KeptResults, PlanningOverAKeptResultLeavesItKept) {
    raw("CREATE TABLE early AS SELECT * FROM sales WHERE Id <= 2;"
        "CREATE TABLE txns (Vendor VARCHAR, Day DATE, Id BIGINT);"
        "INSERT INTO txns VALUES ('V0', '2024-01-20', 5), ('V1', '2024-01-10', 4), ('V2', '2024-01-05', 3)");
    // The kept result holds the records with Amount > 10 (Id, Amount, Vendor, InvDate), worked out by
    // hand from Amount = (7 * (Id - 1)) % 23, Vendor = 'V' || ((Id - 1) % 4), InvDate = 2024-01-<Id>:
    // Ids 3 4 6 7 10 13 14 16 17 19 20.
    struct Case {
        std::string text;    // "@" stands for the kept result
        std::string refused; // refused while planning, once the result's columns are read
        std::string message;
        std::string table;
        std::vector<std::string> lines; // the header, then each row
    };
    const std::vector<Case> cases = {
        {"JOIN PKEY Id FIELDS Id Vendor SKEY Id WITH Amount",
         "JOIN PKEY Id FIELDS Id Vendor SKEY Nope WITH Amount",
         "Unknown secondary field 'Nope'",
         "txns",
         {"Id|Vendor|Amount", "4|V1|21", "3|V2|14"}},
        {"MERGE ON Id TO merged",
         "MERGE PKEY Id SKEY Nope TO merged",
         "Unknown secondary field 'Nope'",
         "early",
         {"Id|Amount|Vendor|InvDate", "1|0|V0|2024-01-01", "2|7|V1|2024-01-02", "3|14|V2|2024-01-03",
          "4|21|V3|2024-01-04", "6|12|V1|2024-01-06", "7|19|V2|2024-01-07", "10|17|V1|2024-01-10",
          "13|15|V0|2024-01-13", "14|22|V1|2024-01-14", "16|13|V3|2024-01-16", "17|20|V0|2024-01-17",
          "19|11|V2|2024-01-19", "20|18|V3|2024-01-20"}},
        {"APPEND \"@\", early COMMONFIELDS",
         "APPEND \"@\", nope COMMONFIELDS",
         "Table 'nope' not found",
         "sales",
         {"Id|Amount|Vendor|InvDate", "3|14|V2|2024-01-03", "4|21|V3|2024-01-04", "6|12|V1|2024-01-06",
          "7|19|V2|2024-01-07", "10|17|V1|2024-01-10", "13|15|V0|2024-01-13", "14|22|V1|2024-01-14",
          "16|13|V3|2024-01-16", "17|20|V0|2024-01-17", "19|11|V2|2024-01-19", "20|18|V3|2024-01-20",
          "1|0|V0|2024-01-01", "2|7|V1|2024-01-02"}},
        // The first activation of each vendor among the kept records, and the days to its first use.
        {"FIRSTUSE ON Day PKEY Vendor SKEY Vendor ACTIVATED InvDate",
         "FIRSTUSE ON Day PKEY Vendor SKEY Vendor ACTIVATED Nope",
         "Unknown secondary field 'Nope'",
         "txns",
         {"Vendor|Day|Id|InvDate (@)|DAYS_TO_FIRST", "V0|2024-01-20|5|2024-01-13|7",
          "V1|2024-01-10|4|2024-01-06|4", "V2|2024-01-05|3|2024-01-03|2"}},
    };
    const auto named = [](std::string text, const std::string& result) {
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@')) {
            text.replace(at, 1, result);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Opened as the primary table, then moved to SECONDARY by opening the command's table.
        const std::string result = table_of(run("EXTRACT RECORD IF Amount > 10 OPEN"));
        run("OPEN " + c.table);
        ASSERT_TRUE(kept(result));
        const std::string text = named(c.text, result);

        // Planned as the executor plans it, on the folder's own connection.
        auto command = analytics::commands::parse(text);
        ASSERT_TRUE(command) << command.error().to_string();
        const auto columns = query::columns(conn(), c.table);
        ASSERT_TRUE(columns);
        const analytics::binder::Variables variables;
        const analytics::commands::planner::Context context{*columns,  conn(), c.table, text,
                                                            variables, result, 0};
        auto planned = analytics::commands::plan_command(std::move(*command), context);
        ASSERT_TRUE(planned) << planned.error().to_string();
        EXPECT_FALSE(planned->step);
        EXPECT_TRUE(kept(result));
        EXPECT_FALSE(stored(result));

        // A statement refused while planning, after it read the result's columns, leaves it kept.
        auto refused = executor::run_command(conn(), state, key, c.table, named(c.refused, result), 0);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_TRUE(kept(result));

        // The run stores the result and reads its rows.
        const std::string output = table_of(run(text, c.table));
        EXPECT_TRUE(stored(result));
        std::vector<std::string> expected;
        for (const auto& line : c.lines) {
            expected.push_back(named(line, result));
        }
        EXPECT_EQ(lines(output), expected);
    }
}

} // namespace

namespace {

// A value computed for the output fails the run itself, as storing the rows would have.
TEST_F(KeptResults, AValueTheEngineRefusesFailsTheRun) {
    auto reply = executor::run_command(conn(), state, key, "sales", "AGE ON Vendor CUTOFF 20240131", 0);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message.substr(0, 65),
              "Command failed: Conversion Error: invalid date field format: \"V0\"");
    EXPECT_EQ(raw_scalar("SELECT count(*) FROM duckdb_views() WHERE schema_name = '_results'"), "0");
    EXPECT_TRUE(results::list(conn())->empty());
}

} // namespace
