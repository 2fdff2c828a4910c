/*
 * Runs commands through the run_command request and checks the reply together with what the run
 * leaves behind: variables, history, catalogue entries, session results and events. Most tests use
 * an in-process dispatcher over a fresh folder, build their requests as JSON text and compare
 * replies with exact dumps; the restart test launches separate driver processes over one home
 * directory. Result names and log ids count upwards within a folder, so the order of the runs in a
 * test decides which numbers it expects. The queue tests occupy the run slots first, which makes
 * waiting and cancelling happen on demand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "base/text.hpp"
#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"
#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

// A JSON fragment without braces, so that it can be joined with further fields.
constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"ledgers")";

// The comma is added only when there is something to follow it: args() gives an object with the
// two ids alone, and args(R"("limit":2)") adds a third field.
std::string args(const std::string& more = "") {
    return "{" + std::string(wf) + (more.empty() ? "" : "," + more) + "}";
}

// The command text is dumped as a JSON string, which escapes the quotes a command may contain:
// OPEN "Sales" becomes "OPEN \"Sales\"". The extra fields are raw JSON and must arrive already
// quoted.
std::string run_args(const std::string& text, const std::string& more = "") {
    return args(R"("table":"Sales","text":)" + ordered_json(text).dump() + (more.empty() ? "" : "," + more));
}

// A folder "ledgers" with a table Sales of 42 rows.
struct RunFixture : ::testing::Test {
    DispatchHarness h;

    void SetUp() override {
        ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"workspace","name":"Ledgers"})").ok);
        // Id and Amount run from 0 to 41 and the regions alternate, starting with East at 0. So
        // each region has 21 rows, and the sum of the amounts below n is n * (n - 1) / 2, which
        // the expected totals rely on.
        sql("CREATE TABLE Sales AS SELECT range AS Id, CAST(range AS DOUBLE) AS Amount, "
            "CASE WHEN range % 2 = 0 THEN 'East' ELSE 'West' END AS Region FROM range(42)");
        // The folder's bookkeeping exists before runs race each other, as after a folder's first use.
        ASSERT_TRUE(h.call("list_table_infos", args()).ok);
        ASSERT_TRUE(h.call("list_results", args()).ok);
    }

    // Goes through the application's own connections, so the change is made in the database the
    // commands use. An assertion that fails here ends this helper but not the test that called it.
    void sql(const std::string& text) {
        auto conn = h.state()->connections->open(db_path(), false);
        ASSERT_TRUE(conn) << conn.error().message;
        auto done = conn->execute(text);
        ASSERT_TRUE(done) << done.error().message;
    }

    // Dereferences the result without a check, so the folder must exist already; SetUp creates it
    // first.
    std::filesystem::path db_path() {
        return *folder::existing_db_path(h.state()->store, "workspace", "ledgers");
    }

    // Blocks until the reply is there. Tests that need a run in flight use h.start, which gives a
    // future.
    testing_support::CallReply run(const std::string& text, const std::string& more = "") {
        return h.call("run_command", run_args(text, more));
    }
};

TEST_F(RunFixture, ATextThatDoesNotParseIsAnsweredAtOnceWithItsPlace) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"COUNT COUNT IF Amount > 0", R"({"message":"Unexpected trailing token","start":6,"end":11})"},
        {"Foo",
         R"({"message":"Unexpected `Text(\"Foo\")` at token #0, #Unexpected `Text(\"Foo\")` — not a recognized command. ","start":0,"end":3})"},
    };
    for (const auto& c : cases) {
        auto reply = run(c.text);
        ASSERT_FALSE(reply.ok) << c.text;
        EXPECT_EQ(reply.value.dump(), c.error) << c.text;
    }
    // Nothing was opened or logged, not even for a folder that does not exist.
    auto elsewhere = h.call("run_command", R"({"workspace_id":"workspace","folder_id":"nope","table":"",)"
                                           R"("text":"COUNT TO t"})");
    // The parse error is reported although folder nope does not exist and the table name is empty,
    // so parsing comes before either is looked up.
    EXPECT_EQ(elsewhere.value.dump(), R"({"message":"Unexpected trailing token","start":6,"end":8})");
    auto history = h.call("command_history", args());
    ASSERT_TRUE(history.ok) << history.error();
    // Texts that fail to parse leave no entry in the history.
    EXPECT_EQ(history.value.dump(), "[]");
}

TEST_F(RunFixture, CountRepliesStoresItsVariableAndLogs) {
    auto reply = run("COUNT IF Region = 'East'");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value["command"], "COUNT");
    EXPECT_EQ(reply.value["input"], "Sales");
    // 21 of the 42 rows are East. The value travels as text, and the variable takes the command's
    // name and a number.
    EXPECT_EQ(reply.value["outcome"].dump(),
              R"({"kind":"scalars","items":[{"var":"COUNT1","label":"Count","value":"21"}]})");
    EXPECT_EQ(reply.value["log_id"], 1);
    EXPECT_EQ(reply.value["variables"].dump(), R"([{"name":"COUNT1","value":"21","kind":"number"}])");

    auto variables = h.call("get_variables", args());
    ASSERT_TRUE(variables.ok) << variables.error();
    EXPECT_EQ(variables.value.dump(), R"([{"name":"COUNT1","value":"21","kind":"number"}])");

    // The variable is found without regard to case: count1 is COUNT1, or 21. The sum of 0 to 20 is
    // 210, written as 210.0 because Amount is a DOUBLE.
    auto total = run("TOTAL Amount IF Amount < count1");
    ASSERT_TRUE(total.ok) << total.error();
    EXPECT_EQ(total.value["outcome"]["items"][0].dump(),
              R"({"var":"TOTAL1","label":"Total of Amount","value":"210.0"})");

    // This text parses and fails later, against the column's type. The error still points at the
    // field, offsets 6 to 12, and unlike a parse error it is logged.
    auto failed = run("TOTAL Region");
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.value.dump(),
              R"({"message":"TOTAL needs a number field, but this is text","start":6,"end":12})");

    // The newest entry comes first, so a limit of 2 leaves out the first COUNT.
    auto history = h.call("command_history", args(R"("limit":2)"));
    ASSERT_TRUE(history.ok) << history.error();
    ASSERT_EQ(history.value.size(), 2u);
    EXPECT_EQ(history.value[0]["command"], "TOTAL Region");
    EXPECT_EQ(history.value[0]["ok"], false);
    EXPECT_EQ(history.value[0]["output"], "TOTAL needs a number field, but this is text");
    EXPECT_EQ(history.value[1]["output"], "TOTAL1 = 210.0");
    // The run produced a number and not a table, so there is no row count to log.
    EXPECT_EQ(history.value[1]["row_count"], nullptr);
    // The log keeps what the variables mean, so the history can name them after a restart.
    EXPECT_EQ(history.value[1]["labels"].dump(), R"({"TOTAL1":"Total of Amount"})");
    EXPECT_FALSE(history.value[0].contains("labels"));
}

TEST_F(RunFixture, TheCurrentTableMayBeACatalogueId) {
    auto infos = h.call("list_table_infos", args());
    ASSERT_TRUE(infos.ok) << infos.error();
    // Sales is the folder's one table, so the first entry is the right one.
    const std::string id = infos.value[0]["id"];
    auto reply = h.call("run_command", args(R"("table":")" + id + R"(","text":"COUNT")"));
    ASSERT_TRUE(reply.ok) << reply.error();
    // The reply gives the table's name even when the request gave its id.
    EXPECT_EQ(reply.value["input"], "Sales");
    auto missing = h.call("run_command", args(R"("table":"","text":"COUNT")"));
    // COUNT is valid text, so this fails at the table lookup. The error belongs to no part of the
    // text and is placed at 0 to 0.
    EXPECT_EQ(missing.value.dump(), R"({"message":"Table '' not found","start":0,"end":0})");
}

TEST_F(RunFixture, NamedTablesAreCataloguedAndAnnouncedSessionResultsAreNot) {
    auto session = run("SUMMARIZE ON Region SUBTOTAL Amount PRESORT");
    ASSERT_TRUE(session.ok) << session.error();
    EXPECT_EQ(session.value["outcome"]["kind"], "table");
    EXPECT_EQ(session.value["outcome"]["table"], "_results.r_1");
    EXPECT_EQ(session.value["outcome"]["permanent"], false);
    // A session result is not a change to the folder's tables, so no event goes out.
    EXPECT_TRUE(h.sink().payloads("tables-changed").empty());

    // The blanks around the quoted name are dropped and the table becomes ByRegion, with one row
    // for each of the two regions.
    auto named = run("SUMMARIZE ON Region SUBTOTAL Amount PRESORT TO ' ByRegion '");
    ASSERT_TRUE(named.ok) << named.error();
    EXPECT_EQ(named.value["outcome"]["table"], "ByRegion");
    EXPECT_EQ(named.value["outcome"]["permanent"], true);
    EXPECT_EQ(named.value["outcome"]["meta"]["row_count"], 2);
    const auto changed = h.sink().payloads("tables-changed");
    // One event in total: the named run sent it, and the session run before it sent none.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].dump(), R"({"workspace_id":"workspace","folder_id":"ledgers","table":"ByRegion"})");
    auto info = h.call("table_info", args(R"("table":"ByRegion")"));
    ASSERT_TRUE(info.ok) << info.error();
    // The catalogue keeps the command as it was typed, with the blanks still inside the quotes.
    EXPECT_EQ(
        info.value["source"].dump(),
        R"({"kind":"command","file":null,"table":"Sales","command":"SUMMARIZE ON Region SUBTOTAL Amount PRESORT TO ' ByRegion '",)"
        R"("group_column":null})");

    // Table names clash regardless of case. The message repeats the name as typed, not the
    // existing ByRegion.
    auto clash = run("SUMMARIZE ON Region TO byregion");
    EXPECT_EQ(clash.value.dump(),
              R"({"message":"A table named 'byregion' already exists in this folder","start":0,"end":0})");
}

TEST_F(RunFixture, ATableOutcomeNamesAStoredTableByItsCatalogueId) {
    // Looks the id up in the list of tables. It returns a value, so it can't use the ASSERT
    // macros, which need a void function; a name that isn't listed is reported as a failure and
    // gives an empty string.
    auto catalogue_id = [&](const std::string& name) {
        auto infos = h.call("list_table_infos", args());
        EXPECT_TRUE(infos.ok) << infos.error();
        for (const auto& info : infos.value) {
            if (info["name"] == name) {
                return info["id"].get<std::string>();
            }
        }
        ADD_FAILURE() << name << " is not listed";
        return std::string();
    };
    // Works on a copy of the outcome and drops its meta, so the comparison is about the table's
    // identity and labels.
    auto outcome_head = [](const testing_support::CallReply& reply) {
        EXPECT_TRUE(reply.ok) << reply.error();
        ordered_json head = reply.value["outcome"];
        head.erase("meta");
        return head.dump();
    };
    // A session result is named by its result name alone.
    EXPECT_EQ(outcome_head(run("SUMMARIZE ON Region SUBTOTAL Amount PRESORT")),
              R"({"kind":"table","table":"_results.r_1","table_id":null,"permanent":false,)"
              R"("label":"SUMMARIZE","group_column":null})");
    // A new named table, a table it appends to and an opened table carry their catalogue ids.
    const std::string created = outcome_head(run("EXTRACT RECORD IF Amount < 3 TO Small"));
    const std::string small = catalogue_id("Small");
    // A failed lookup gives an empty id; stopping here keeps it out of the expected reply below.
    ASSERT_EQ(small.size(), 36u) << small;
    EXPECT_EQ(created, R"({"kind":"table","table":"Small","table_id":")" + small +
                           R"(","permanent":true,"label":"EXTRACT","group_column":null})");
    // Writing rows records the table afresh, under a new catalogue id: the reply names that one.
    const std::string appended = outcome_head(run("EXTRACT RECORD IF Amount = 5 APPEND TO small"));
    const std::string again = catalogue_id("Small");
    EXPECT_NE(again, small);
    EXPECT_EQ(appended, R"({"kind":"table","table":"Small","table_id":")" + again +
                            R"(","permanent":true,"label":"EXTRACT","group_column":null})");
    const std::string sales = catalogue_id("Sales");
    // OPEN takes a name or a catalogue id and answers the same for both. Opening creates nothing,
    // so permanent is false even for a stored table.
    for (const std::string& by : {std::string("Sales"), sales}) {
        EXPECT_EQ(outcome_head(run("OPEN \"" + by + "\"")),
                  R"({"kind":"table","table":"Sales","table_id":")" + sales +
                      R"(","permanent":false,"label":"Opened Sales","group_column":null})")
            << by;
    }
    // Still r_1: the runs in between wrote to a named table or opened one, and took no result
    // number.
    EXPECT_EQ(outcome_head(run(R"(OPEN "_results.r_1")")),
              R"({"kind":"table","table":"_results.r_1","table_id":null,"permanent":false,)"
              R"("label":"Opened _results.r_1","group_column":null})");
}

TEST_F(RunFixture, FileOutputsLandBesideTheDatabasesButNeverOnTheAppsOwnFiles) {
    // A target ending in .csv is written as a file. The rows are also kept as session result r_1,
    // which is what the reply names.
    auto written = run("SUMMARIZE ON Region SUBTOTAL Amount PRESORT TO 'by region.csv'");
    ASSERT_TRUE(written.ok) << written.error();
    EXPECT_EQ(written.value["outcome"]["table"], "_results.r_1");
    EXPECT_EQ(testing_support::read_file(db_path().parent_path() / "by region.csv").substr(0, 7), "Region,");
    EXPECT_EQ(h.call("list_results", args()).value.size(), 1u);

    // The manifest lies one directory above the databases. File targets are resolved from the
    // databases directory, so '../.manifest.json' points exactly at it.
    const auto manifest = db_path().parent_path().parent_path() / ".manifest.json";
    const std::string before = testing_support::read_file(manifest);
    auto refused = run("SUMMARIZE ON Region PRESORT TO '../.manifest.json'");
    EXPECT_EQ(
        refused.value.dump(),
        R"({"message":"Export target '../.manifest.json' is not a valid output file: it would replace one of the )"
        R"(application's own files","start":0,"end":0})");
    // The refusal comes before any writing: the manifest has the same bytes as before.
    EXPECT_EQ(testing_support::read_file(manifest), before);
    EXPECT_EQ(h.call("list_results", args()).value.size(), 1u); // the refused output is not listed
}

TEST_F(RunFixture, SessionResultsAreListedSavedAndDeleted) {
    ASSERT_TRUE(run("SUMMARIZE ON Region SUBTOTAL Amount PRESORT").ok);
    auto listed = h.call("list_results", args());
    ASSERT_TRUE(listed.ok) << listed.error();
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0]["table"], "_results.r_1");
    EXPECT_EQ(listed.value[0]["command"], "SUMMARIZE ON Region SUBTOTAL Amount PRESORT");
    EXPECT_EQ(listed.value[0]["source"], "Sales");

    // The blanks around the name are dropped here as they are for a TO target.
    auto saved = h.call("save_result", args(R"("result":"_results.r_1","name":" Kept ")"));
    ASSERT_TRUE(saved.ok) << saved.error();
    EXPECT_EQ(saved.value["table"], "Kept");
    EXPECT_EQ(saved.value["row_count"], 2);
    // Keeping a result adds a table to the folder, so the event is sent at this point and not when
    // the command ran.
    EXPECT_EQ(h.sink().payloads("tables-changed").back()["table"], "Kept");
    auto info = h.call("table_info", args(R"("table":"Kept")"));
    // The kind is result, but the table and the command are those of the run that made it, so the
    // kept table can still be traced to Sales.
    EXPECT_EQ(
        info.value["source"].dump(),
        R"({"kind":"result","file":null,"table":"Sales","command":"SUMMARIZE ON Region SUBTOTAL Amount PRESORT",)"
        R"("group_column":null})");

    auto reserved = h.call("save_result", args(R"("result":"_results.r_1","name":"_x")"));
    EXPECT_EQ(reserved.error(), "Table names starting with _ are reserved");
    // Deleting is limited to session results, so the request cannot drop an ordinary table such as
    // Sales.
    auto plain = h.call("delete_result", args(R"("result":"Sales")"));
    EXPECT_EQ(plain.error(), "'Sales' is not a session result");
    ASSERT_TRUE(h.call("delete_result", args(R"("result":"_results.r_1")")).ok);
    // Deleting a result that is gone succeeds, so a repeated request does no harm.
    ASSERT_TRUE(h.call("delete_result", args(R"("result":"_results.r_1")")).ok); // already gone
    EXPECT_EQ(h.call("list_results", args()).value.dump(), "[]");
    // Saving differs from deleting: it needs the rows, so a missing result is an error.
    auto gone = h.call("save_result", args(R"("result":"_results.r_1","name":"Again")"));
    EXPECT_EQ(gone.error(),
              "Result 'r_1' is no longer available (results are cleared when the app restarts)");
}

// The back end names the column that numbers a DUPLICATES result's groups wherever the result is
// described: the run's reply, the results list, and the catalogue of a table it is kept as or
// written to. The input has a column group_num already, so the groups are numbered in GROUP_NUM_2.
TEST_F(RunFixture, ADuplicatesResultNamesItsGroupColumnWhereverItIsDescribed) {
    // Ref takes the values 0, 1, 2, 0, 1: two groups of two, and a single 2 that belongs to none.
    sql("CREATE TABLE Pairs AS SELECT CAST(range % 3 AS VARCHAR) AS Ref, range AS group_num FROM range(5)");
    // The shared run helper is tied to Sales, so runs on Pairs build their own request.
    const auto on_pairs = [&](const std::string& text) {
        return h.call("run_command", args(R"("table":"Pairs","text":)" + ordered_json(text).dump()));
    };
    auto session = on_pairs("DUPLICATES ON Ref OTHER ALL");
    ASSERT_TRUE(session.ok) << session.error();
    EXPECT_EQ(session.value["outcome"]["meta"]["columns"].dump(),
              R"([{"name":"Ref","sql_type":"VARCHAR"},{"name":"group_num","sql_type":"BIGINT"},)"
              R"({"name":"GROUP_NUM_2","sql_type":"BIGINT"}])");
    // GROUP_NUM would differ from the input's group_num in case alone, which SQL treats as the
    // same name, hence the suffix.
    EXPECT_EQ(session.value["outcome"]["group_column"].dump(), R"("GROUP_NUM_2")");
    auto listed = h.call("list_results", args());
    ASSERT_TRUE(listed.ok) << listed.error();
    EXPECT_EQ(listed.value[0]["group_column"].dump(), R"("GROUP_NUM_2")");

    // The two ways to get a stored table are compared below: saving the session result, and naming
    // a target in the command. The first is recorded as kind result and the second as kind
    // command, with the same group column.
    ASSERT_TRUE(h.call("save_result", args(R"("result":"_results.r_1","name":"Kept pairs")")).ok);
    ASSERT_TRUE(on_pairs("DUPLICATES ON Ref TO dupes").ok);
    for (const auto& [table, source] : {
             std::pair{
                 "Kept pairs",
                 R"({"kind":"result","file":null,"table":"Pairs","command":"DUPLICATES ON Ref OTHER ALL",)"
                 R"("group_column":"GROUP_NUM_2"})"},
             std::pair{"dupes", R"({"kind":"command","file":null,"table":"Pairs",)"
                                R"("command":"DUPLICATES ON Ref TO dupes","group_column":"GROUP_NUM_2"})"},
         }) {
        auto info = h.call("table_info", args(R"("table":)" + ordered_json(table).dump()));
        ASSERT_TRUE(info.ok) << info.error();
        EXPECT_EQ(info.value["source"].dump(), source) << table;
    }

    // Results without duplicate groups name none, FUZZYDUP's pairs included.
    for (const char* text : {"EXTRACT RECORD IF Ref = \"1\"", "FUZZYDUP ON Ref LEVDISTANCE 1 TO near"}) {
        auto other = on_pairs(text);
        ASSERT_TRUE(other.ok) << text << ": " << other.error();
        EXPECT_EQ(other.value["outcome"]["group_column"].dump(), "null") << text;
    }
    // The newest result is listed first: entry 0 is the EXTRACT run, while the DUPLICATES result
    // further down still has its group column.
    EXPECT_EQ(h.call("list_results", args()).value[0]["group_column"].dump(), "null");
}

// A result made before its source table changed reads as it was made, through every reader.
TEST_F(RunFixture, AResultReadAfterItsSourceChangedShowsTheRowsOfItsRun) {
    auto extracted = run("EXTRACT RECORD IF Amount > 37");
    ASSERT_TRUE(extracted.ok) << extracted.error();
    // Amounts 38, 39, 40 and 41.
    EXPECT_EQ(extracted.value["outcome"]["meta"]["row_count"], 4);
    auto sorted = run("SORT ON Amount D IF Amount < 3");
    ASSERT_TRUE(sorted.ok) << sorted.error();
    // The run appends to the table it reads. One row, amount 41, is copied, so evaluating the
    // first command again would now find five rows instead of four.
    auto appended = run("EXTRACT RECORD IF Amount > 40 TO Sales APPEND");
    ASSERT_TRUE(appended.ok) << appended.error();
    // After this and the next step neither the column nor the table exists under the name the
    // commands used, so a result that still read from its source by name would fail.
    ASSERT_TRUE(h.call("rename_column", args(R"("table":"Sales","column":"Amount","new_name":"Total")")).ok);
    ASSERT_TRUE(h.call("update_table", args(R"("table":"Sales","update":{"name":"Ledger"})")).ok);
    // Gives the rows and their record numbers as one string. Cell values are text, whatever the
    // column's type.
    const auto page = [&](const std::string& result) {
        auto read = h.call("execute_query",
                           args(R"("table":")" + result + R"(","query_model":{"offset":0,"limit":10})"));
        EXPECT_TRUE(read.ok) << read.error();
        return read.value["rows"].dump() + " " + read.value["record_numbers"].dump();
    };
    EXPECT_EQ(
        page("_results.r_1"),
        R"([["38","38.0","East"],["39","39.0","West"],["40","40.0","East"],["41","41.0","West"]] [1,2,3,4])");
    // Record numbers count positions in the sorted result, not in Sales, so the row with amount 2
    // is number 1.
    EXPECT_EQ(page("_results.r_2"), R"([["2","2.0","East"],["1","1.0","West"],["0","0.0","East"]] [1,2,3])");
    ASSERT_TRUE(h.call("delete_result", args(R"("result":"_results.r_2")")).ok);
    auto gone =
        h.call("execute_query", args(R"("table":"_results.r_2","query_model":{"offset":0,"limit":10})"));
    EXPECT_EQ(gone.error(),
              "Result 'r_2' is no longer available (results are cleared when the app restarts)");
    // r_1 is the one left: r_2 was deleted, and the append to Sales made no session result.
    EXPECT_EQ(h.call("list_results", args()).value.size(), 1u);
}

// A result kept as a query is described and shows its first rows from the query, as its stored
// table would, and is stored only once a reader needs more; a result drawn from a window over
// ordered rows is stored by its run.
TEST_F(RunFixture, AKeptResultShowsItsSizeAndFirstRowsBeforeItIsStored) {
    // Reports the form in which a result is held, as views/tables: "1/0" means that a view p_N
    // still stands for the query, "0/1" that the rows are stored in a table r_N. A failed query
    // returns its message, which then shows up in the comparison.
    const auto kept = [&](const std::string& number) {
        auto conn = h.state()->connections->open(db_path(), false);
        auto rows = conn->query("SELECT (SELECT count(*) FROM duckdb_views() WHERE schema_name = '_results' "
                                "AND view_name = 'p_" +
                                number +
                                "') || '/' || (SELECT count(*) FROM duckdb_tables() WHERE schema_name = "
                                "'_results' AND table_name = 'r_" +
                                number + "')");
        return rows ? rows->text(0, 0).value_or("") : rows.error().message;
    };
    // Like the page helper of the test above, but with a chosen window, and with the total count
    // added.
    const auto page = [&](const std::string& result, int offset, int limit) {
        auto read = h.call("execute_query",
                           args(R"("table":")" + result + R"(","query_model":{"offset":)" +
                                std::to_string(offset) + R"(,"limit":)" + std::to_string(limit) + "}"));
        EXPECT_TRUE(read.ok) << read.error();
        return read.value["rows"].dump() + " " + read.value["record_numbers"].dump() + " " +
               read.value["total_count"].dump();
    };
    auto extracted = run("EXTRACT RECORD IF Amount > 37");
    ASSERT_TRUE(extracted.ok) << extracted.error();
    auto sorted = run("SORT ON Amount D IF Amount < 3");
    ASSERT_TRUE(sorted.ok) << sorted.error();
    EXPECT_EQ(kept("1"), "1/0");
    EXPECT_EQ(kept("2"), "1/0");

    // Asking for the meta of an unstored result gives the same answer as the run did, size
    // included.
    auto meta = h.call("table_meta", args(R"("table":"_results.r_1")"));
    ASSERT_TRUE(meta.ok) << meta.error();
    EXPECT_EQ(meta.value.dump(), ordered_json(extracted.value["outcome"]["meta"]).dump());
    const std::string four = R"([["38","38.0","East"],["39","39.0","West"],["40","40.0","East"],)"
                             R"(["41","41.0","West"]] [1,2,3,4] 4)";
    EXPECT_EQ(page("_results.r_1", 0, 10), four);
    // An offset of 1 skips the first row; the record numbers 2 and 3 and the total of 4 still
    // refer to the whole result.
    EXPECT_EQ(page("_results.r_1", 1, 2), R"([["39","39.0","West"],["40","40.0","East"]] [2,3] 4)");
    EXPECT_EQ(page("_results.r_2", 0, 10),
              R"([["2","2.0","East"],["1","1.0","West"],["0","0.0","East"]] [1,2,3] 3)");
    // Neither the meta nor these pages caused the results to be stored.
    EXPECT_EQ(kept("1"), "1/0");
    EXPECT_EQ(kept("2"), "1/0");
    // A page reaching past the first thousand rows stores the result, and reads the same rows.
    EXPECT_EQ(page("_results.r_1", 0, 2000), four);
    // The table replaced the view, so exactly one form exists at a time.
    EXPECT_EQ(kept("1"), "0/1");
    EXPECT_EQ(page("_results.r_1", 0, 10), four);

    // The regions alternate, so every even Id after 0 puts an East after a West and is out of
    // sequence. That depends on the neighbouring row, and the result is stored as soon as the run
    // ends.
    auto listed = run("SEQUENCE ON Region");
    ASSERT_TRUE(listed.ok) << listed.error();
    EXPECT_EQ(kept("3"), "0/1");
    EXPECT_EQ(page("_results.r_3", 0, 3),
              R"([["2","2.0","East"],["4","4.0","East"],["6","6.0","East"]] [1,2,3] 10)");
}

TEST_F(RunFixture, ParallelRunsGetTheirOwnResultNumbersAndLogIds) {
    // Both runs are started before either is waited for. Which one gets the lower number is left
    // open, so the test compares the names and ids with each other and not with fixed values.
    auto first = h.start("run_command", run_args("SUMMARIZE ON Region SUBTOTAL Amount PRESORT"));
    auto second = h.start("run_command", run_args("SUMMARIZE ON Id"));
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok && b.ok) << a.error() << b.error();
    EXPECT_NE(a.value["outcome"]["table"], b.value["outcome"]["table"]);
    EXPECT_NE(a.value["log_id"], b.value["log_id"]);
    EXPECT_EQ(h.call("list_results", args()).value.size(), 2u);
}

TEST_F(RunFixture, HistoryDefaultsToTwoHundredEntries) {
    ASSERT_TRUE(h.call("command_history", args()).ok); // creates the log
    // 250 entries are more than the default limit, so the cut at 200 shows.
    sql("INSERT INTO _meta.command_log (id, command, input, ok, output, duration_ms, sql) SELECT range + 1, "
        "'COUNT', "
        "'', true, '', 0, '' FROM range(250)");
    EXPECT_EQ(h.call("command_history", args()).value.size(), 200u);
    // A limit of 0 is taken literally and does not fall back to the default.
    EXPECT_EQ(h.call("command_history", args(R"("limit":0)")).value.size(), 0u);
}

TEST_F(RunFixture, VariablesOfAMissingFolderAreRefused) {
    auto reply = h.call("get_variables", R"({"workspace_id":"workspace","folder_id":"nope"})");
    EXPECT_EQ(reply.error(), "Folder 'nope' not found in workspace 'workspace'");
    // A folder that exists but has no variables gives an empty list, not an error.
    EXPECT_EQ(h.call("get_variables", args()).value.dump(), "[]");
}

// Holds every run slot until released, as long runs would.
struct SlotHog {
    // Takes slots.max() slots one after another. It must be built while all of them are free,
    // since an acquire with none left would wait.
    explicit SlotHog(RunSlots& slots) {
        for (std::size_t i = 0; i < slots.max(); ++i) {
            held.push_back(std::move(*slots.acquire(never, [] {})));
        }
    }
    // The flag handed to acquire; it stays false, so nothing calls these requests off.
    std::atomic<bool> never{false};
    // Owns the slots. Destroying the vector gives them back, which is what lets queued runs go
    // ahead after hog.reset().
    std::vector<RunSlot> held;
};

// Checks up to 500 times with 10 ms between, so it gives up after about five seconds and returns
// false. Callers assert on the result, which turns an event that never comes into a failure
// instead of a hang.
bool wait_for(const std::function<bool()>& check) {
    for (int i = 0; i < 500; ++i) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(RunFixture, AQueuedRunAnnouncesItsWaitAndCanBeCancelled) {
    // Held by pointer so that the slots can be released in the middle of the test.
    auto hog = std::make_unique<SlotHog>(*h.state()->run_slots);
    auto queued = h.start("run_command", run_args("COUNT", R"("op_id":"q1")"));
    // The event proves that q1 is in the queue, so the cancel below hits a waiting run and not one
    // still to arrive.
    ASSERT_TRUE(wait_for([&] { return !h.sink().payloads("command-queue").empty(); }));
    EXPECT_EQ(h.sink().payloads("command-queue")[0].dump(), R"({"op_id":"q1","waiting":true})");
    // This run has no op_id. It waits like the others but sends no events, as there is no
    // operation to name in them.
    auto silent = h.start("run_command", run_args("COUNT IF Amount > 40"));
    auto waiting = h.start("run_command", run_args("COUNT", R"("op_id":"q2")"));
    ASSERT_TRUE(wait_for([&] { return h.sink().payloads("command-queue").size() == 2; }));

    auto cancelled = h.call("cancel_operation", R"({"op_id":"q1"})");
    EXPECT_EQ(cancelled.value, true);
    const auto answer = queued.get();
    // q1 is answered while all slots are still taken: a cancelled run does not have to reach its
    // turn first.
    EXPECT_EQ(answer.value.dump(), R"({"message":"Command cancelled","start":0,"end":0})");

    hog.reset();
    auto released = waiting.get();
    ASSERT_TRUE(released.ok) << released.error();
    ASSERT_TRUE(silent.get().ok);
    const auto queue = h.sink().payloads("command-queue");
    // The three events are q1 waiting, q2 waiting and q2 no longer waiting. The cancelled q1 sends
    // no second event, and the run without an op_id sends none at all.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[2].dump(), R"({"op_id":"q2","waiting":false})");

    // A cancel that comes first wins: the run never starts.
    EXPECT_EQ(h.call("cancel_operation", R"({"op_id":"early"})").value, false);
    auto early = run("COUNT", R"("op_id":"early")");
    EXPECT_EQ(early.value.dump(), R"({"message":"Command cancelled","start":0,"end":0})");
}

TEST_F(RunFixture, RunsQueuedForASlotKeepNoOtherCommandWaiting) {
    // More queued runs than the machine has cores: every one of them holds a thread while it waits.
    auto hog = std::make_unique<SlotHog>(*h.state()->run_slots);
    // hardware_concurrency may return 0 when the count is unknown, so the floor of 16 keeps the
    // queue long.
    const std::size_t queued_runs = std::max(16u, 2 * std::thread::hardware_concurrency());
    std::vector<std::future<testing_support::CallReply>> queued;
    for (std::size_t i = 0; i < queued_runs; ++i) {
        queued.push_back(h.start("run_command", run_args("COUNT", text::format(R"("op_id":"q{}")", i))));
    }
    // The other commands are sent only once all these runs are known to be waiting, when the
    // demand for threads is highest.
    ASSERT_TRUE(wait_for([&] { return h.sink().payloads("command-queue").size() == queued_runs; }));
    auto listed = h.start("list_table_infos", args());
    auto variables = h.start("get_variables", args());
    // The wait is bounded so that a starved command fails the test. The slots are still held at
    // this point, so an answer can't be owed to a run that made way.
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(variables.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(listed.get().ok);
    EXPECT_TRUE(variables.get().ok);

    // Waiting did not harm the runs: once the slots are free each one counts the 42 rows of Sales.
    hog.reset();
    for (auto& run : queued) {
        const auto answer = run.get();
        ASSERT_TRUE(answer.ok) << answer.error();
        EXPECT_EQ(answer.value["outcome"]["items"][0]["value"], "42");
    }
}

TEST_F(RunFixture, OpenAndDisplayNeverWaitForARunSlot) {
    // Lives until the end of the test, so no slot comes free at any point in it. The two calls
    // below returning at all is therefore the proof that they need none.
    SlotHog hog(*h.state()->run_slots);
    // Leading blanks and lower case must not hide the command from the check that lets it skip the
    // queue.
    auto opened = run("  open Sales");
    ASSERT_TRUE(opened.ok) << opened.error();
    EXPECT_EQ(opened.value["command"], "OPEN");
    // The same for mixed case. The request names no table, and the reply still refers to Sales.
    auto shown = h.call("run_command", args(R"("table":"","text":"DiSpLaY PRIMARY")"));
    ASSERT_TRUE(shown.ok) << shown.error();
    EXPECT_EQ(shown.value["outcome"]["table"], "Sales");
    EXPECT_TRUE(h.sink().payloads("command-queue").empty());
    // Any other command waits for a slot, and gives up when cancelled.
    auto waiting = h.start("run_command", run_args("COUNT", R"("op_id":"w")"));
    ASSERT_TRUE(wait_for([&] { return !h.sink().payloads("command-queue").empty(); }));
    EXPECT_EQ(h.call("cancel_operation", R"({"op_id":"w"})").value, true);
    EXPECT_EQ(waiting.get().value.dump(), R"({"message":"Command cancelled","start":0,"end":0})");
}

// A cancel stops a run at once wherever the run is: here in the engine's planning of a statement
// that names one field thousands of times, which no interrupt reaches, so the field is named once.
TEST_F(RunFixture, ACancelAnswersWithinASecondWhereverTheRunIs) {
    // Three million rows over 1000 vendors, so each vendor appears 3000 times and both commands
    // have real work to do.
    sql("CREATE TABLE Big AS SELECT 'v' || (range % 1000) AS Vendor, range AS Amount FROM range(3000000)");
    std::string keys;
    for (int i = 0; i < 4000; ++i) {
        // Each name brings its own leading blank, so the list can follow ON or FIELDS directly.
        keys += " Vendor";
    }
    int n = 0;
    for (const std::string& command : {"DUPLICATES ON" + keys + " TO Dups", "VERIFY FIELDS" + keys}) {
        const std::string op = "long-" + std::to_string(++n);
        auto running = h.start("run_command", args(R"("table":"Big","text":)" + ordered_json(command).dump() +
                                                   R"(,"op_id":")" + op + R"(")"));
        // Gives the run time to get under way, so the cancel meets it at work and not before it
        // starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The clock starts before the cancel is sent, so the time the cancel itself takes counts
        // towards the one second.
        const auto sent = std::chrono::steady_clock::now();
        h.call("cancel_operation", R"({"op_id":")" + op + R"("})");
        const auto reply = running.get();
        const auto waited = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(waited, std::chrono::seconds(1)) << command.substr(0, 20);
        // On a fast machine the run may finish before the cancel arrives, and a normal reply is
        // then accepted. A run that fails must fail as cancelled and not with some engine error.
        if (!reply.ok) {
            EXPECT_EQ(reply.error(), "Command cancelled");
        }
    }
}

// Needs real processes, because a restart is what clears session results. The home directory is
// shared by three launches: the first creates the folder, the second makes two results, and the
// third looks for them.
TEST(RunAfterRestart, SessionResultsOfTheLastLaunchAreGone) {
    testing_support::TempDir home;
    const ordered_json where = {{"workspace_id", "workspace"}, {"folder_id", "ledgers"}};
    // Merges extra fields into a copy of the ids, so where itself stays unchanged for the next
    // call.
    auto with = [&](ordered_json more) {
        ordered_json all = where;
        for (auto& [k, v] : more.items()) {
            all[k] = v;
        }
        return all;
    };
    {
        testing_support::IpcProcess ipc(home.path());
        ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Ledgers"}}).ok);
        // The driver must have exited before this process opens the same database file below.
        EXPECT_EQ(ipc.finish(), 0);
    }
    {
        // Sales is created directly in the file, between two launches. Database and connection
        // close at the end of the block, which leaves the file free for the next driver.
        auto database = db::Database::open((home.path() / "com.quarnglobal.desktop" / "workspaces" /
                                            "workspace" / "databases" / "ledgers.duckdb")
                                               .string());
        ASSERT_TRUE(database);
        auto conn = (*database)->connect();
        ASSERT_TRUE(
            conn->execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('East'), ('West')) v(Region)"));
    }
    {
        testing_support::IpcProcess ipc(home.path());
        auto made = ipc.call("run_command", with({{"table", "Sales"}, {"text", "SUMMARIZE ON Region"}}));
        ASSERT_TRUE(made.ok) << made.error();
        EXPECT_EQ(made.value["outcome"]["table"], "_results.r_1");
        // The second run of the same command makes r_2, so the next launch has two used names to
        // avoid.
        ASSERT_TRUE(ipc.call("run_command", with({{"table", "Sales"}, {"text", "SUMMARIZE ON Region"}})).ok);
        EXPECT_EQ(ipc.finish(), 0);
    }
    testing_support::IpcProcess ipc(home.path());
    // The name is still known from the history, but its rows went with the last launch.
    auto gone = ipc.call("save_result", with({{"result", "_results.r_2"}, {"name", "Kept"}}));
    EXPECT_EQ(gone.error(),
              "Result 'r_2' is no longer available (results are cleared when the app restarts)");
    EXPECT_EQ(ipc.call("list_results", where).value.dump(), "[]");
    auto again = ipc.call("run_command", with({{"table", "Sales"}, {"text", "SUMMARIZE ON Region"}}));
    ASSERT_TRUE(again.ok) << again.error();
    // The kept history names r_1 and r_2: the new result takes a name it never showed.
    EXPECT_EQ(again.value["outcome"]["table"], "_results.r_3");
    // Two runs were logged in the previous launch, and the refused save_result is not a run and
    // took no id.
    EXPECT_EQ(again.value["log_id"], 3); // the log continues across launches
    EXPECT_EQ(ipc.finish(), 0);
}

} // namespace
