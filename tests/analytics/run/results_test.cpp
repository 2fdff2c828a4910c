/*
 * Exercises session results, the command log and session start against DuckDB databases. A result
 * goes through three steps in order: next_result hands out a reference and a number, the caller
 * creates the table under that reference, and register_result writes the row that list reads back.
 * Most tests share a fixture that opens a database on disk and creates the bookkeeping tables
 * first, so a test body can begin with a result. Tests that run things in parallel clone the
 * connection per thread and collect outcomes through futures, leaving the checks to the main
 * thread. The session tests open the same file several times in turn to play successive launches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "analytics/plan/engine.hpp"
#include "analytics/run/results.hpp"
#include "analytics/run/session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace results = analytics::results;
using analytics::testing::Engine;
using testing_support::TempDir;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// A folder database on disk, so numbers are kept per file as in the application.
class ResultsTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on the _meta
    // and _results schemas.
    void SetUp() override { ASSERT_TRUE(results::ensure(engine.conn)); }

    // A new session result with `rows` rows, numbered and registered as the executor does it.
    std::string make_result(int rows = 1) {
        // Fatal assertions need a function returning void and this one returns the id, so a
        // failure is recorded and the code goes on.
        auto next = results::next_result(engine.conn);
        EXPECT_TRUE(next) << next.error().message;
        // range(n) counts from 0, so make_result(5) fills n with 0 to 4.
        engine.exec("CREATE TABLE " + next->first.sql() + " AS SELECT range AS n FROM range(" +
                    std::to_string(rows) + ")");
        // Registered after the table exists, with the number that came with the reference.
        // TheThirtyFirstResultDropsTheOldest checks that the label, command and source given here
        // come back from the list.
        auto registered =
            results::register_result(engine.conn, next->first, next->second, "AGE", "AGE ON d", "t", rows);
        EXPECT_TRUE(registered) << registered.error().message;
        return next->first.id();
    }

    // Keeps the order results::list answers in, newest first, which the tests on front() and
    // back() depend on.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        const auto list = results::list(engine.conn);
        EXPECT_TRUE(list) << list.error().message;
        for (const auto& info : *list) {
            out.push_back(info.table);
        }
        return out;
    }

    // Declared before the engine: members are built in this order and destroyed in reverse, so the
    // folder is there before the file is opened and the database closes before the folder object
    // goes.
    TempDir dir;
    Engine engine{(dir / "f.duckdb").string()};
};

TEST_F(ResultsTest, EnsureIsIdempotentAndCreatesTheBookkeeping) {
    // SetUp has already called ensure once, so this is the second call on the same database.
    ASSERT_TRUE(results::ensure(engine.conn));
    EXPECT_EQ(engine.rows("SELECT table_schema || '.' || table_name FROM information_schema.tables WHERE "
                          "table_schema IN ('_meta', '_results') ORDER BY 1"),
              (Rows{{"_meta.command_log"}, {"_meta.results"}}));
}

TEST_F(ResultsTest, NumbersStartAfterWhatTheDatabaseHolds) {
    // Tables left behind without a row (a failed export, say) are never reused: the file is read when
    // the opened engine first numbers a result, and every number after it is handed out above that.
    engine.exec("CREATE TABLE _results.r_7 (x INTEGER); CREATE TABLE _results.r_x (x INTEGER)");
    // r_7 is the highest numbered table, so the next is 8; r_x has no number after its prefix and
    // does not count.
    EXPECT_EQ(make_result(), "_results.r_8");
    auto unused = results::next_result(engine.conn); // a run that failed before making its table
    ASSERT_TRUE(unused);
    // A number is spent once handed out, even when no table follows. That is why the next result
    // is r_10 and r_9 is missing from the tables below.
    EXPECT_EQ(unused->first.id(), "_results.r_9");
    EXPECT_EQ(make_result(), "_results.r_10");
    // Reports tables rather than registered rows: r_7 appears although nothing registered it,
    // while r_x is left out because its name is not a result id.
    auto tables = *results::result_tables(engine.conn);
    // Sorted as text, which puts r_10 before r_7.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"r_10", "r_7", "r_8"}));
}

// A run answers before its registration is written; whoever lists or deletes results afterwards must
// find the database as if the registration had been written before the answer.
TEST_F(ResultsTest, ListingAndDeletingWaitForRegistrationsHeldPastTheReply) {
    // While `held` lives, the registration made inside make_result is kept back instead of
    // written. release() hands over the pending write as a callable, so the test decides when the
    // row appears.
    auto held_result = [&] {
        results::HeldWrites held;
        std::string made = make_result();
        return std::pair{made, held.release()};
    };
    auto [first, write_first] = held_result();
    // The table is there and make_result has returned, yet its row is not written.
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM _meta.results"), "0");
    // Listing blocks until the held write is done, so it needs its own thread and connection;
    // called directly, it would wait for a write that this same thread has yet to make.
    auto listing = std::async(std::launch::async, [this] {
        auto conn = engine.conn.clone();
        return results::list(*conn);
    });
    // Still waiting after 200 ms means the listing noticed the held write. A slow machine cannot
    // make this check fail, since a late thread also times out.
    EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    write_first();
    const auto list = listing.get();
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().table, first);

    // Deleted before its row is written, a result must not come back in the list.
    auto [second, write_second] = held_result();
    // delete_result takes the bare table name, so the schema is cut off at the dot: "_results.r_2"
    // becomes "r_2". The name is built before the thread starts, which then owns its copy.
    auto deleting = std::async(std::launch::async, [this, name = second.substr(second.find('.') + 1)] {
        auto conn = engine.conn.clone();
        return results::delete_result(*conn, name);
    });
    EXPECT_EQ(deleting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    write_second();
    ASSERT_TRUE(deleting.get());
    // Had the deletion run ahead of the held write, the row of the second result would have been
    // added afterwards and would show up here.
    EXPECT_EQ(listed(), (std::vector<std::string>{first}));
}

// Thirty results are kept. The 31st registration removes r_1, leaving r_31 down to r_2.
TEST_F(ResultsTest, TheThirtyFirstResultDropsTheOldest) {
    for (int i = 0; i < 31; ++i) {
        make_result();
    }
    const auto names = listed();
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names.front(), "_results.r_31");
    EXPECT_EQ(names.back(), "_results.r_2");
    // Pruning has to drop the table as well as its row, otherwise old data would stay in the file
    // unseen.
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM information_schema.tables WHERE table_name = 'r_1'"), "0");
    // Copied by value because the list is a temporary that is gone at the end of the statement.
    const auto first = results::list(engine.conn)->front();
    EXPECT_EQ(first.label, "AGE");
    EXPECT_EQ(first.command, "AGE ON d");
    EXPECT_EQ(first.source, "t");
    EXPECT_EQ(first.row_count, 1u);
    EXPECT_FALSE(first.created_at.empty());
}

TEST_F(ResultsTest, ParallelRunsGetDistinctNumbersAndLogIds) {
    std::vector<std::future<std::pair<std::int64_t, std::int64_t>>> runs;
    for (int i = 0; i < 8; ++i) {
        // The async policy forces real threads; with the default policy the calls could be
        // deferred and run one after another in get(), and nothing would be tested in parallel.
        runs.push_back(std::async(std::launch::async, [this] {
            auto conn = engine.conn.clone();
            auto number = results::next_result(*conn);
            auto id = results::log(*conn,
                                   results::LogRecord{"COUNT", "t", true, "COUNT1 = 1", std::nullopt, 1, ""});
            // -1 stands for a failed call. Two failures would collapse into one set entry and
            // break the size check; a single one is caught by the checks for -1.
            return std::pair{number ? number->second : -1, id ? *id : -1};
        }));
    }
    std::set<std::int64_t> numbers;
    std::set<std::int64_t> ids;
    for (auto& run : runs) {
        const auto [number, id] = run.get();
        numbers.insert(number);
        ids.insert(id);
    }
    EXPECT_EQ(numbers.size(), 8u);
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_FALSE(numbers.contains(-1));
    EXPECT_FALSE(ids.contains(-1));
}

// Four threads of 15 runs register 60 results, so 30 have to be pruned while other threads are
// pruning too. Finding an old result already gone must not count as an error.
TEST_F(ResultsTest, ParallelRegistrationsPruneTheSameOldResultsWithoutFailing) {
    std::vector<std::future<std::string>> runs;
    for (int t = 0; t < 4; ++t) {
        // An empty string means success. Errors travel back as text so that the main thread
        // reports them, and the returns share one type because the lambda's return type is
        // deduced.
        runs.push_back(std::async(std::launch::async, [this] {
            auto conn = engine.conn.clone();
            for (int i = 0; i < 15; ++i) {
                auto next = results::next_result(*conn);
                if (!next) {
                    return next.error().message;
                }
                if (auto made = conn->execute("CREATE TABLE " + next->first.sql() + " AS SELECT 1 AS n");
                    !made) {
                    return made.error().message;
                }
                auto registered =
                    results::register_result(*conn, next->first, next->second, "AGE", "AGE", "", 1);
                if (!registered) {
                    return registered.error().message;
                }
            }
            return std::string();
        }));
    }
    for (auto& run : runs) {
        EXPECT_EQ(run.get(), "");
    }
    const auto names = listed();
    EXPECT_EQ(names.size(), 30u);
    // Sixty successful calls use up the numbers 1 to 60, so the newest is r_60 whichever thread
    // made it.
    EXPECT_EQ(names.front(), "_results.r_60");
}

// Without a file the numbers follow the tables present at the time of the call: r_4 is created
// after the first number was handed out and still moves the next one to 5. Log ids count
// separately from 1.
TEST(ResultsInMemory, NumbersFollowTheDatabaseWithoutAFile) {
    Engine engine;
    ASSERT_TRUE(results::ensure(engine.conn));
    EXPECT_EQ(results::next_result(engine.conn)->second, 1);
    engine.exec("CREATE TABLE _results.r_4 (x INTEGER)");
    EXPECT_EQ(results::next_result(engine.conn)->second, 5);
    EXPECT_EQ(*results::log(engine.conn, results::LogRecord{"COUNT", "", true, "", std::nullopt, 0, ""}), 1);
    EXPECT_EQ(*results::log(engine.conn, results::LogRecord{"COUNT", "", true, "", std::nullopt, 0, ""}), 2);
}

TEST_F(ResultsTest, DeleteTakesOnlyResultIdsAndToleratesWhatIsGone) {
    // Leading zeros are accepted, as the id needs just the prefix and digits. The table has no row
    // in _meta.results, and deletion still drops it.
    engine.exec("CREATE TABLE _results.r_007 (x INTEGER)");
    EXPECT_TRUE(results::delete_result(engine.conn, "r_007"));
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM information_schema.tables WHERE table_name = 'r_007'"),
              "0");
    // Deleting what is already gone succeeds, so a repeated request does no harm.
    EXPECT_TRUE(results::delete_result(engine.conn, "r_007"));
    // In turn: no digits, a letter after the digits, a sign, no prefix, and an upper-case prefix.
    // The id is refused before existence matters, unlike the missing r_007 above.
    for (const char* bad : {"r_", "r_12a", "r_-1", "t", "R_1"}) {
        EXPECT_EQ(results::delete_result(engine.conn, bad).error().message,
                  std::string("Invalid result id '") + bad + "'");
    }
    const auto made = make_result();
    // parse splits the reference, so .name is the part after the schema, the form delete_result
    // expects.
    EXPECT_TRUE(results::delete_result(engine.conn, TableRef::parse(made).name));
    EXPECT_TRUE(listed().empty());
}

TEST_F(ResultsTest, SaveCopiesTheRowsInOrderUnderACheckedName) {
    const auto made = make_result(5);
    engine.exec("CREATE TABLE Existing (x INTEGER)");
    const CatalogRecord record{"result", std::nullopt, "Ledger", "SORT ON n", std::nullopt, std::nullopt};
    // The blanks around the name are trimmed before it is checked and used, so the table is called
    // Sales.
    auto saved = results::save_as_table(engine.conn, made, "  Sales ", record);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->table, "Sales");
    EXPECT_EQ(saved->row_count, 5u);
    // The table comes with its catalogue row.
    auto row = catalog::get_row(engine.conn, "Sales");
    // Two things can go wrong: the lookup itself fails, or it succeeds and finds no row. The
    // message tells them apart.
    ASSERT_TRUE(row && *row) << (row ? "no row" : row.error().message);
    EXPECT_EQ((*row)->source_kind, "result");
    EXPECT_EQ((*row)->source_table, "Ledger");
    EXPECT_EQ((*row)->command, "SORT ON n");
    // Ordering by rowid shows the stored order, so a copy that shuffled the rows would not give
    // 0,1,2,3,4.
    EXPECT_EQ(engine.scalar("SELECT string_agg(CAST(n AS VARCHAR), ',' ORDER BY rowid) FROM Sales"),
              "0,1,2,3,4");
    EXPECT_EQ(listed().size(), 1u); // the session result stays

    // Covers a reserved prefix, a name that is empty after trimming, a clash that ignores case
    // (existing against Existing, quoted as typed), a source outside the results, and a result
    // that does not exist.
    struct Case {
        std::string reference;
        std::string name;
        std::string message;
    } cases[] = {
        {made, "_x", "Table names starting with _ are reserved"},
        {made, " ", "Table name cannot be empty"},
        {made, "existing", "A table named 'existing' already exists in this folder"},
        {"Sales", "Copy", "'Sales' is not a session result"},
        {"_results.r_99", "Copy",
         "Result 'r_99' is no longer available (results are cleared when the app restarts)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(results::save_as_table(engine.conn, c.reference, c.name, record).error().message, c.message)
            << c.name;
    }
}

TEST_F(ResultsTest, HistoryIsNewestFirstAndCapped) {
    // Writes ids 1 to 3: a plain success, a failure with its message as output, and a success with
    // a row count of 9.
    for (int i = 0; i < 3; ++i) {
        results::log(engine.conn,
                     results::LogRecord{"COUNT", "t", i != 1, i == 1 ? "Table 'x' not found" : "COUNT1 = 3",
                                        i == 2 ? std::optional<std::int64_t>(9) : std::nullopt, i, ""});
    }
    // A limit of 2 returns ids 3 and 2, so index 1 is the failed command.
    auto entries = results::history(engine.conn, 2);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].id, 3);
    EXPECT_EQ((*entries)[0].row_count, 9);
    EXPECT_FALSE((*entries)[1].ok);
    EXPECT_EQ((*entries)[1].output, "Table 'x' not found");
    EXPECT_EQ((*entries)[1].row_count, std::nullopt);
    // Zero means no entries, not an unlimited history.
    EXPECT_TRUE(results::history(engine.conn, 0)->empty());

    // ordered_json keeps keys in the order they were inserted, which is what makes the key order
    // below testable.
    nlohmann::ordered_json j = (*entries)[1];
    // The timestamp differs from run to run, so just the text in front of it is compared.
    EXPECT_TRUE(j.dump().starts_with(R"({"id":2,"at":")")) << j.dump();
    // A missing row count is written as null rather than left out, so the key list stays the same.
    EXPECT_EQ(j["row_count"], nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "at", "command", "input", "ok", "output", "row_count",
                                              "duration_ms", "sql"}));

    engine.exec(
        "INSERT INTO _meta.command_log (id, command, input, ok, output, duration_ms, sql) SELECT range + 10, "
        "'COUNT', '', true, '', 0, '' FROM range(1100)");
    // With these 1100 rows and the three above, the log holds 1103 entries; asking for 5000 is cut
    // to 1000.
    EXPECT_EQ(results::history(engine.conn, 5000)->size(), 1000u);
}

TEST(ResultsLog, VariablesKeepTheirLabelsAcrossARestartAndAnOlderLogStaysReadable) {
    TempDir dir;
    const std::string path = (dir / "f.duckdb").string();
    {
        // A log written before labels were kept: the table has no column for them.
        Engine older(path);
        // The INSERT has no column list, so its nine values must match the nine columns in order.
        older.exec("CREATE SCHEMA _meta; CREATE TABLE _meta.command_log (id BIGINT, logged_at TIMESTAMP "
                   "DEFAULT current_timestamp, command VARCHAR, input VARCHAR, ok BOOLEAN, output VARCHAR, "
                   "row_count BIGINT, duration_ms BIGINT, sql VARCHAR);"
                   "INSERT INTO _meta.command_log VALUES (1, now(), 'TOTAL Amount', 't', true, "
                   "'TOTAL1 = 5', NULL, 1, '')");
    }
    {
        // The older engine was closed with its block. ensure now meets an existing log table
        // without labels and has to make it accept them, or the log calls below fail.
        Engine engine(path);
        ASSERT_TRUE(results::ensure(engine.conn));
        // The escaped quotes and the euro sign check that labels survive storage and JSON output
        // unchanged.
        const std::string labels = R"({"TOTAL1":"Total of Amount","TOTAL2":"Total of \"Net\", in €"})";
        ASSERT_TRUE(results::log(engine.conn,
                                 results::LogRecord{"TOTAL Amount Net", "t", true, "TOTAL1 = 5, TOTAL2 = 6",
                                                    std::nullopt, 1, "", labels}));
        ASSERT_TRUE(
            results::log(engine.conn, results::LogRecord{"COUNT", "t", true, "_results.r_1", 3, 1, ""}));
    }
    Engine reopened(path);
    ASSERT_TRUE(results::ensure(reopened.conn));
    auto entries = results::history(reopened.conn, 10);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 3u);
    std::vector<std::string> json;
    for (const auto& entry : *entries) {
        nlohmann::ordered_json j = entry;
        // The labels key is absent, not null, for entries without labels, which is recorded here
        // as "none".
        json.push_back(j.contains("labels") ? j["labels"].dump() : "none");
    }
    // Newest first: a table outcome and the oldest row carry none.
    EXPECT_EQ(json,
              (std::vector<std::string>{
                  "none", R"({"TOTAL1":"Total of Amount","TOTAL2":"Total of \"Net\", in €"})", "none"}));
    EXPECT_EQ((*entries)[2].output, "TOTAL1 = 5");
}

TEST(Session, StartingClearsTheResultsOfAnEarlierLaunchOnce) {
    TempDir dir;
    const std::string path = (dir / "f.duckdb").string();
    {
        // Plays the earlier launch: a registered result r_3, plus a table in the same schema whose
        // name is not a result id.
        Engine previous(path);
        ASSERT_TRUE(results::ensure(previous.conn));
        previous.exec("CREATE TABLE _results.r_3 (x INTEGER); CREATE TABLE _results.keep (x INTEGER);"
                      "INSERT INTO _meta.results (id, seq, label, command, source, row_count) VALUES "
                      "('r_3', 3, 'AGE', 'AGE', '', 0)");
    }
    // A start on a folder that cannot be written reads it as it is and leaves the session
    // unstarted, so the first start that can write clears the earlier results.
    analytics::AnalyticsState state;
    {
        // The block closes this read-only database before the writable engine below opens the same
        // file.
        auto opened = db::Database::open(path, db::Database::Options{true});
        ASSERT_TRUE(opened);
        auto read_only = (*opened)->connect();
        EXPECT_TRUE(state.start_session(path, *read_only));
    }
    Engine engine(path);
    ASSERT_TRUE(state.start_session(path, engine.conn));
    // Only result tables are cleared: r_3 is gone and keep stays, because its name does not have
    // the form of a result id.
    EXPECT_EQ(engine.rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '_results'"),
              (Rows{{"keep"}}));
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM _meta.results"), "0");
    auto next = results::next_result(engine.conn);
    // With r_3 dropped, numbering starts over at 1.
    EXPECT_EQ(next->second, 1);
    engine.exec("CREATE TABLE " + next->first.sql() + " (x INTEGER)");
    ASSERT_TRUE(state.start_session(path, engine.conn)); // started: nothing is dropped again
    EXPECT_EQ(*results::result_tables(engine.conn), (std::vector<std::string>{"r_1"}));
}

TEST(Session, VariablesAreKeptPerFolderSortedByName) {
    using analytics::binder::Ty;
    using analytics::binder::Variable;
    analytics::AnalyticsState state;
    const analytics::AnalyticsState copy = state; // copies share the state
    EXPECT_TRUE(state.variable_list("a.duckdb").empty());
    state.set_variables("a.duckdb", {{"B", Variable{"1", "1", Ty::Number}},
                                     {"A1", Variable{"x", "'x'", Ty::Text}},
                                     {"A", Variable{"2024-01-31", "DATE '2024-01-31'", Ty::Date}},
                                     {"a", Variable{"true", "TRUE", Ty::Bool}}});
    // Setting variables merges into what the folder has: A, A1 and a stay. B is given twice and
    // the later entry wins, changing its type from number to text as well.
    state.set_variables("a.duckdb",
                        {{"B", Variable{"2", "2", Ty::Number}}, {"B", Variable{"t", "'t'", Ty::Text}}});
    // Read through the copy that was made before the variables were set, which proves that the
    // state is shared.
    const auto list = copy.variable_list("a.duckdb");
    std::vector<std::string> rendered;
    for (const auto& info : list) {
        rendered.push_back(info.name + "=" + info.value + ":" + info.kind);
    }
    // Names compare by character code and case matters, so A, A1 and B come before a, and A and a
    // are two variables.
    EXPECT_EQ(rendered, (std::vector<std::string>{"A=2024-01-31:date", "A1=x:text", "B=t:text",
                                                  "a=true:logical (true/false)"}));
    EXPECT_TRUE(state.variable_list("b.duckdb").empty());
    EXPECT_EQ(state.variables("a.duckdb").at("B").sql, "'t'");
    EXPECT_EQ(nlohmann::ordered_json(list.front()).dump(),
              R"({"name":"A","value":"2024-01-31","kind":"date"})");
}

} // namespace
