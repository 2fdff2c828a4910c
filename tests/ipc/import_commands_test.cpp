// The import commands through the real Dispatcher, with their exact messages and events.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "import/check_runs.hpp"
#include "import/staging.hpp"
#include "store/catalog.hpp"
#include "store/folder.hpp"
#include "support/dispatch_harness.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

// Takes files from staging to a table in a folder through JSON commands, and compares replies,
// error texts and emitted events word for word. The fixture creates the folder, and its helpers
// write CSV files, stage them and build the commit arguments. A test takes the staging_id out of a
// stage reply and hands it to preview, check, commit or discard. Some tests start commands on
// futures, so that a cancel, a commit or a second import meets work still running. Behind the
// commands they look through h.state() at the active stagings, the catalog and the database files.
std::string quoted(const std::filesystem::path& p) { return ordered_json(p.string()).dump(); }

class ImportCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is made as "Sales" but addressed below by the id "sales". A fatal failure in
        // SetUp makes gtest skip the test body, so no test runs without its folder.
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})");
        ASSERT_TRUE(made.ok) << made.error();
    }

    // The name counts for more than the path, since the suggested table name comes from it: "In
    // File.csv" is suggested as "in_file".
    std::filesystem::path write_csv(const std::string& name, const std::string& content) {
        const auto path = files.path() / name;
        testing_support::write_file(path, content);
        return path;
    }

    std::filesystem::path big_csv(std::uint64_t rows) {
        std::string csv = "id,amount,note\n";
        for (std::uint64_t i = 0; i < rows; ++i) {
            // Row 978 reads "978,1.5,row 978", because 978 % 977 is 1; amounts thus stay between
            // 0.5 and 976.5 however many rows are asked for.
            csv += std::to_string(i) + "," + std::to_string(i % 977) + ".5,row " + std::to_string(i) + "\n";
        }
        return write_csv("big.csv", csv);
    }

    testing_support::CallReply stage(const std::filesystem::path& csv) {
        // quoted() brings its own quotation marks and escapes backslashes, so the path goes into
        // the JSON without quotes around it here.
        return h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" + quoted(csv) + "}");
    }

    std::string commit_args(const std::string& staging_id, const std::string& table) {
        // Both strings are spliced in unescaped, so they must hold no quotation mark or backslash.
        // The columns are fixed: a staging that is to commit needs an id and an amount column, and
        // any others are left unnamed. source_file is deliberately not the real path, which lets a
        // test see that the catalog keeps what the argument said.
        return R"({"workspace_id":"workspace","folder_id":"sales","staging_id":")" + staging_id +
               R"(","table_name":")" + table +
               R"(","columns":[{"source":"id","name":"id","kind":"integer"},)"
               R"({"source":"amount","name":"Amount","kind":"currency"}],"source_file":"/x/in.csv",)"
               R"("original_name":"In","description":"monthly"})";
    }

    db::Connection folder_connection() {
        auto path = folder::existing_db_path(h.state()->store, "workspace", "sales");
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a connection.
        EXPECT_TRUE(path.has_value());
        auto conn = h.state()->connections->open(*path, false);
        EXPECT_TRUE(conn.has_value());
        return *conn;
    }

    // Waits until the running staging has reported its start.
    void wait_for_progress() {
        // Polls at most 2000 times with a sleep of 1 ms between looks, so a staging that never
        // reports fails the test after a few seconds and does not hang it.
        for (int i = 0; i < 2000 && h.sink().payloads("import-progress").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(h.sink().payloads("import-progress").empty());
    }

    // gtest builds a new fixture for each test, so exact event lists and the list of active
    // stagings are compared against a fresh start.
    DispatchHarness h;
    testing_support::TempDir files;
};

TEST_F(ImportCommands, StagePreviewCheckCommitRoad) {
    // The four rows cover a good decimal, a text that is no number, an empty cell and a whole
    // number. The counts below rest on them: 4 rows, 1 invalid and 1 blanked.
    const auto csv = write_csv("In File.csv", "id,amount\n1,10.5\n2,x\n3,\n4,7\n");
    auto staged = stage(csv);
    ASSERT_TRUE(staged.ok) << staged.error();
    const std::string id = staged.value["staging_id"];
    EXPECT_EQ(staged.value["file_path"], csv.string());
    EXPECT_TRUE(staged.value["sheet"].is_null());
    EXPECT_EQ(staged.value["row_count"], 4);
    EXPECT_EQ(staged.value["suggested_table"], "in_file");
    EXPECT_TRUE(std::filesystem::exists(h.data_dir() / "workspaces" / "workspace" / ".staging.duckdb"));
    // The start is reported as 0 of 0 and the end as 4 of 4. The whole list is compared, so a
    // further event in between would fail too.
    EXPECT_EQ(h.sink().payloads("import-progress"),
              (std::vector<ordered_json>{ordered_json::parse(R"({"done":0,"total":0})"),
                                         ordered_json::parse(R"({"done":4,"total":4})")}));
    EXPECT_EQ(h.state()->imports->active(), std::vector<std::string>{id});

    auto preview = h.call("preview_import", R"({"workspace_id":"workspace","staging_id":")" + id + R"("})");
    ASSERT_TRUE(preview.ok) << preview.error();
    // Staged cells are still text, so 1 comes back as "1", while the empty cell is null and not
    // "". Comparing the dump of an ordered_json also fixes the order of the keys.
    EXPECT_EQ(preview.value.dump(),
              R"({"columns":["id","amount"],"rows":[["1","10.5"],["2","x"],["3",null],["4","7"]]})");

    auto check = h.call("check_import_column", R"({"workspace_id":"workspace","staging_id":")" + id +
                                                   R"(","source":"amount","kind":"number","format":null})");
    ASSERT_TRUE(check.ok) << check.error();
    // Only "x" counts as invalid. The empty amount of row 3 is null, and a null is not a failed
    // conversion.
    EXPECT_EQ(check.value["invalid_count"], 1);
    EXPECT_EQ(check.value["examples"], ordered_json::parse(R"(["x"])"));

    auto bad_kind = h.call("check_import_column", R"({"workspace_id":"workspace","staging_id":")" + id +
                                                      R"(","source":"amount","kind":"Number"})");
    // Kind names are matched by case, so "Number" is refused while "number" passed just above. The
    // refusal comes as an argument error that lists the accepted names.
    EXPECT_EQ(bad_kind.error(),
              "invalid args `kind` for command `check_import_column`: unknown variant `Number`, "
              "expected one of `text`, `integer`, `number`, `currency`, `date`, `datetime`, "
              "`time`, `boolean`");

    // A clash, ignoring case, leaves the staged import pending; another name then commits it.
    auto rows =
        h.call("create_table_from_rows", R"({"workspace_id":"workspace","folder_id":"sales",)"
                                         R"("table_name":"Totals","columns":[["a","text"]],"rows":[]})");
    ASSERT_TRUE(rows.ok) << rows.error();
    auto clash = h.call("commit_import", commit_args(id, "TOTALS"));
    EXPECT_EQ(clash.error(), "A table named 'TOTALS' already exists in this folder");
    EXPECT_EQ(h.state()->imports->active(), std::vector<std::string>{id});
    EXPECT_TRUE(h.sink().payloads("import-complete").empty());

    // The spaces around the name are trimmed: " Monthly " becomes the table "Monthly" in the
    // reply, the event and the catalog.
    auto committed = h.call("commit_import", commit_args(id, " Monthly "));
    ASSERT_TRUE(committed.ok) << committed.error();
    // All 4 rows arrive; "x" is stored as null and reported under blanked with count 1, while the
    // cell that was already empty is not counted. The second literal needs the x delimiter because
    // DECIMAL(18,2) is followed by a quotation mark, and that pair would end a plain raw string.
    EXPECT_EQ(
        committed.value.dump(),
        R"({"table":"Monthly","row_count":4,"columns":[{"name":"id","sql_type":"BIGINT"},)"
        R"x({"name":"Amount","sql_type":"DECIMAL(18,2)"}],"blanked":[{"column":"Amount","count":1}]})x");
    EXPECT_EQ(h.sink().payloads("import-complete"),
              std::vector<ordered_json>{ordered_json::parse(
                  R"({"workspace_id":"workspace","folder_id":"sales","table":"Monthly"})")});
    // Compare the failed commit above, which left the id in this list: only the commit that
    // succeeded takes it out.
    EXPECT_TRUE(h.state()->imports->active().empty());

    auto conn = folder_connection();
    auto row = catalog::get_row(conn, "Monthly");
    // The result is nested, so both the outer and the inner value must be present before (*row)->
    // may be read.
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->source_kind, "import");
    EXPECT_EQ((*row)->source_file, "/x/in.csv");
    EXPECT_EQ((*row)->original_name, "In");
    EXPECT_EQ((*row)->description, "monthly");
    // Looks for the alias under which a commit attaches the staging file. Zero shows that it was
    // detached again and does not stay with the folder's database.
    EXPECT_EQ(conn.query("SELECT count(*) FROM duckdb_databases() WHERE database_name = '__quarn_staging'")
                  ->int64(0, 0),
              0);

    // The staged data is gone; discarding it again is harmless.
    auto gone = h.call("preview_import", R"({"workspace_id":"workspace","staging_id":")" + id + R"("})");
    EXPECT_EQ(
        gone.error(),
        "This import is no longer available (it was cancelled or already finished). Choose the file again.");
    auto discarded = h.call("discard_import", R"({"workspace_id":"workspace","staging_id":")" + id + R"("})");
    ASSERT_TRUE(discarded.ok) << discarded.error();
    EXPECT_TRUE(discarded.value.is_null());
}

TEST_F(ImportCommands, WithoutAStagingDatabase) {
    // These calls must come before any staging, since the first one creates this file. "s1_1" is a
    // well-formed id, so the answers concern the missing file and not the id.
    const auto staging_db = h.data_dir() / "workspaces" / "workspace" / ".staging.duckdb";
    const std::string missing = "Database file not found: " + staging_db.string();
    EXPECT_EQ(h.call("preview_import", R"({"workspace_id":"workspace","staging_id":"s1_1"})").error(),
              missing);
    EXPECT_EQ(h.call("check_import_column",
                     R"({"workspace_id":"workspace","staging_id":"s1_1","source":"a","kind":"text"})")
                  .error(),
              missing);
    EXPECT_EQ(h.call("commit_import", commit_args("s1_1", "t")).error(), missing);
    auto discarded = h.call("discard_import", R"({"workspace_id":"workspace","staging_id":"s1_1"})");
    ASSERT_TRUE(discarded.ok) << discarded.error();
    EXPECT_TRUE(discarded.value.is_null());
    // The discard succeeded with nothing to discard, and it did not create the database in order
    // to find that out.
    EXPECT_FALSE(std::filesystem::exists(staging_db));

    // A malformed id is refused, and forgotten all the same.
    ASSERT_TRUE(stage(write_csv("a.csv", "a\n1\n")).ok);
    // The id is tracked by hand, as a staging would not hand out one with a space. The list then
    // holds two entries, and the refused discard brings it down to one, the import of a.csv.
    h.state()->imports->track("bad id");
    EXPECT_EQ(h.call("discard_import", R"({"workspace_id":"workspace","staging_id":"bad id"})").error(),
              "Invalid staging id 'bad id'");
    EXPECT_EQ(h.state()->imports->active().size(), 1u);
}

TEST_F(ImportCommands, OneImportAtATimeAndCancel) {
    // With no import running, cancel answers false and is not an error; the same call below
    // answers true.
    EXPECT_EQ(h.call("cancel_import").value, false);
    // The staging must still be running through two refused imports and the cancel, hence a file
    // of 1.5 million rows.
    const auto csv = big_csv(1500000);
    auto first = h.start("stage_import", R"({"workspace_id":"workspace","file_path":)" + quoted(csv) + "}");
    // Without this wait the small import could take the slot before the big one does, or the
    // cancel could find nothing to stop.
    wait_for_progress();

    auto second = stage(write_csv("small.csv", "a\n1\n"));
    EXPECT_EQ(second.error(), "Another import is already running");
    // A direct import shares the one slot with staging, so it is refused in the same words.
    auto direct =
        h.call("import_file_to_folder",
               R"({"workspace_id":"workspace","folder_id":"sales","file_path":)" + quoted(csv) + "}");
    EXPECT_EQ(direct.error(), "Another import is already running");

    EXPECT_EQ(h.call("cancel_import").value, true);
    // get() returns once the cancelled staging has answered. Only then is the slot free for the
    // import that follows.
    auto cancelled = first.get();
    EXPECT_EQ(cancelled.error(), "Import cancelled");
    EXPECT_TRUE(h.state()->imports->active().empty());

    // The next import runs normally: the cancel flag was cleared when it took the slot.
    auto next = stage(write_csv("small.csv", "a\n1\n"));
    ASSERT_TRUE(next.ok) << next.error();
    auto conn =
        h.state()->connections->open(h.data_dir() / "workspaces" / "workspace" / ".staging.duckdb", false);
    ASSERT_TRUE(conn.has_value());
    // One table is left in the _staging schema, that of small.csv; the cancelled staging did not
    // leave a half-filled one.
    EXPECT_EQ(conn->query("SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'")->int64(0, 0),
              1);
}

TEST_F(ImportCommands, CommitsAndStagingsOfOneWorkspaceDoNotCollide) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        auto staged = stage(write_csv("f" + std::to_string(i) + ".csv", "id,amount\n1,2\n3,4\n"));
        ASSERT_TRUE(staged.ok) << staged.error();
        // The four imports stay pending side by side in the workspace's single staging file until
        // the commits below.
        ids.push_back(staged.value["staging_id"]);
    }
    // Four commits into one folder at once, and a staging in between: each takes the staging file in
    // turn, so none finds the alias taken or the file being written.
    std::vector<std::future<testing_support::CallReply>> commits;
    for (int i = 0; i < 4; ++i) {
        // The tables are named t0 to t3, so a failed commit cannot be put down to a clash of
        // names.
        commits.push_back(h.start("commit_import", commit_args(ids[i], "t" + std::to_string(i))));
    }
    auto staged = stage(write_csv("g.csv", "id,amount\n5,6\n"));
    ASSERT_TRUE(staged.ok) << staged.error();
    // The folder and the events are looked at after this loop, because only then have the four
    // commits answered.
    for (auto& c : commits) {
        auto r = c.get();
        EXPECT_TRUE(r.ok) << r.error();
    }
    auto conn = folder_connection();
    // Exactly the four committed tables are counted; g.csv is staged but not committed, so it adds
    // none here.
    EXPECT_EQ(conn.query("SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main'")->int64(0, 0), 4);
    EXPECT_EQ(h.sink().payloads("import-complete").size(), 4u);
}

// The wizard checks every typed column and may commit before the checks are done. A check of an
// import being committed, or one superseded by a newer check of its column, is stopped with its own
// message, so the commit never waits for a scan nobody reads; every check that does answer is right.
TEST_F(ImportCommands, CommitStopsTheChecksItWouldWaitFor) {
    const auto csv = write_csv("dates.csv", "id,amount,posted\n1,10.5,31/12/2024\n2,x,01/02/2023\n");
    auto staged = stage(csv);
    ASSERT_TRUE(staged.ok) << staged.error();
    const std::string id = staged.value["staging_id"];
    const auto staging_db = h.data_dir() / "workspaces" / "workspace" / ".staging.duckdb";
    const std::string cancelled = "Conversion check cancelled";
    // format is spliced in as JSON, so callers pass either null or a string with its own quotation
    // marks.
    auto check_args = [&](const std::string& source, const std::string& kind, const std::string& format) {
        return R"({"workspace_id":"workspace","staging_id":")" + id + R"(","source":")" + source +
               R"(","kind":")" + kind + R"(","format":)" + format + "}";
    };
    const std::string posted = check_args("posted", "date", R"("%d/%m/%Y")");
    const std::string amount = check_args("amount", "number", "null");
    // These replies are taken while nothing else runs and serve below as the right answers. Both
    // dates read with the day first, and 31/12/2024 could not be read with the month first.
    auto expected_posted = h.call("check_import_column", posted);
    auto expected_amount = h.call("check_import_column", amount);
    ASSERT_TRUE(expected_posted.ok && expected_amount.ok);
    EXPECT_EQ(expected_amount.value["invalid_count"], 1);

    // While the import is being committed, a check stops before it opens anything; the other
    // column's checks of other imports are not touched.
    auto& runs = staging::CheckRuns::shared();
    {
        // closing lives to the end of this block. The check sent after the block gets an answer,
        // so the import must be open to checks again by then.
        auto closing = runs.close(staging_db.string(), id);
        EXPECT_EQ(h.call("check_import_column", posted).error(), cancelled);
        auto other = runs.begin(staging_db.string(), "s0_other", "posted");
        EXPECT_FALSE(other->cancelled().load());
        runs.end(other);
    }
    // A newer check of the same column stops an older one; one of another column runs on.
    auto older = runs.begin(staging_db.string(), id, "posted");
    auto beside = runs.begin(staging_db.string(), id, "id");
    auto newer = h.call("check_import_column", posted);
    EXPECT_TRUE(older->cancelled().load());
    EXPECT_FALSE(beside->cancelled().load());
    EXPECT_EQ(newer.value, expected_posted.value);
    // Checks begun by hand are also ended by hand, so none of them is still registered when the
    // commit comes.
    runs.end(older);
    runs.end(beside);

    // A check scanning many staged rows when the commit comes is interrupted, and the commit goes
    // through. Whatever the timing, every check either stops with its message or answers the counts
    // of the rows it scanned: "x" and the "x{i}" added fail as numbers, every added date reads with
    // the day first and none with the year first.
    constexpr std::int64_t added = 3000000;
    {
        auto conn = h.state()->connections->open(staging_db, false);
        ASSERT_TRUE(conn.has_value());
        ASSERT_TRUE(conn->execute("INSERT INTO _staging.\"" + id +
                                  "\" SELECT i, 'x' || i, strftime(DATE '2000-01-01' + CAST(i % 9000 AS "
                                  "INTEGER), '%d/%m/%Y') FROM range(" +
                                  std::to_string(added) + ") r(i)")
                        .has_value());
    }
    // No date fits this format, neither the 2 of the file nor the 3000000 added, so a full scan
    // would count 3000002, which is added + 2. The newer checks of "posted" started below may stop
    // it just as the commit may.
    auto scanning = h.start("check_import_column", check_args("posted", "date", R"("%Y %d %m")"));
    // Gives the scan time to begin, so that the commit is likely to interrupt it midway; the
    // expectations below hold whether it does or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::pair<std::int64_t, std::future<testing_support::CallReply>>> beside_commit;
    for (int i = 0; i < 4; ++i) {
        // Even rounds check amount, where "x" and the added values fail: 3000001 in all. Odd
        // rounds check posted with the right format, where none fail. Each expected count travels
        // with its future.
        beside_commit.emplace_back(i % 2 ? 0 : added + 1,
                                   h.start("check_import_column", i % 2 ? posted : amount));
    }
    auto committed = h.call("commit_import", commit_args(id, "Dated"));
    ASSERT_TRUE(committed.ok) << committed.error();
    // The reply gives the 2 rows counted when the file was staged, not the 3000002 the staged
    // table holds by now.
    EXPECT_EQ(committed.value["row_count"], 2);
    beside_commit.emplace_back(added + 2, std::move(scanning));
    for (auto& [invalid, reply] : beside_commit) {
        auto r = reply.get();
        if (r.ok) {
            EXPECT_EQ(r.value["invalid_count"], invalid);
        } else {
            // A check can be stopped while it runs, or arrive when the commit has already removed
            // the staged data, which gives the message of an import that is gone.
            EXPECT_TRUE(r.error() == cancelled || r.error() == std::string(staging::kGoneMessage))
                << r.error();
        }
    }

    // Once the commit is over, checks of the workspace's next import run.
    auto restaged = stage(csv);
    ASSERT_TRUE(restaged.ok) << restaged.error();
    // format is left out here, yet the reply must equal the earlier one that sent null, so the two
    // mean the same.
    auto again = h.call("check_import_column", R"({"workspace_id":"workspace","staging_id":")" +
                                                   restaged.value["staging_id"].get<std::string>() +
                                                   R"(","source":"amount","kind":"number"})");
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(again.value, expected_amount.value);
}

TEST_F(ImportCommands, DirectImports) {
    // No kinds are passed, so the types come from the values: 31 cannot be a month, which settles
    // the day-first reading for the ambiguous 01/01/2025 as well.
    const auto csv = write_csv("Ledger.csv", "id,day\n1,31/12/2024\n2,01/01/2025\n");
    auto imported =
        h.call("import_file_to_folder",
               R"({"workspace_id":"workspace","folder_id":"sales","file_path":)" + quoted(csv) + "}");
    ASSERT_TRUE(imported.ok) << imported.error();
    EXPECT_EQ(imported.value.dump(),
              R"({"table":"ledger","row_count":2,"columns":[{"name":"id","sql_type":"BIGINT"},)"
              R"({"name":"day","sql_type":"DATE"}]})");
    EXPECT_EQ(h.sink().payloads("import-complete").back()["table"], "ledger");
    EXPECT_EQ(h.sink().payloads("import-progress").size(), 2u);

    // Columns are given as objects here and as [name, kind] pairs elsewhere, and both forms are
    // accepted. The second row has a bad n and no "when" at all, and still counts as a row.
    auto rows = h.call(
        "create_table_from_rows",
        R"({"workspace_id":"workspace","folder_id":"sales","table_name":"Made",)"
        R"("columns":[{"name":"n","kind":"integer"},{"name":"when","kind":"date","format":"%d/%m/%Y"}],)"
        R"("rows":[{"n":5,"when":"02/03/2024"},{"n":"x"}],"original_name":"Pasted"})");
    ASSERT_TRUE(rows.ok) << rows.error();
    EXPECT_EQ(rows.value["row_count"], 2);
    // A table made from rows is announced by tables-changed, where an import sends
    // import-complete.
    EXPECT_EQ(h.sink().payloads("tables-changed").back().dump(),
              R"({"workspace_id":"workspace","folder_id":"sales","table":"Made"})");

    auto conn = folder_connection();
    auto ledger = catalog::get_row(conn, "ledger");
    ASSERT_TRUE(ledger.has_value() && ledger->has_value());
    EXPECT_EQ((*ledger)->source_kind, "import");
    EXPECT_EQ((*ledger)->source_file, csv.string());
    // The direct import passed no original name or description, so they are absent in the catalog,
    // not empty strings.
    EXPECT_EQ((*ledger)->original_name, std::nullopt);
    EXPECT_EQ((*ledger)->description, std::nullopt);
    auto made = catalog::get_row(conn, "Made");
    ASSERT_TRUE(made.has_value() && made->has_value());
    EXPECT_EQ((*made)->source_kind, "rows");
    EXPECT_EQ((*made)->source_file, std::nullopt);
    EXPECT_EQ((*made)->original_name, "Pasted");

    // A name of nothing but spaces counts as missing, and the message numbers columns from 1, so
    // the second is "Column 2".
    EXPECT_EQ(h.call("create_table_from_rows",
                     R"({"workspace_id":"workspace","folder_id":"sales","table_name":"X",)"
                     R"("columns":[["a","text"],["  ","text"]],"rows":[]})")
                  .error(),
              "Column 2 needs a name");
    EXPECT_EQ(h.call("create_table_from_rows",
                     R"({"workspace_id":"workspace","folder_id":"sales","table_name":"X",)"
                     R"("columns":[["a","text"]],"rows":[1]})")
                  .error(),
              "invalid args `rows` for command `create_table_from_rows`: invalid type: integer `1`, expected "
              "a map");
    // A CSV file has no sheets; the answer is an empty list, not an error.
    auto sheets = h.call("list_sheets", R"({"file_path":)" + quoted(csv) + "}");
    ASSERT_TRUE(sheets.ok) << sheets.error();
    EXPECT_EQ(sheets.value.dump(), "[]");
}

} // namespace
