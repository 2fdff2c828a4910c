// Preview, commit, discard and clean-up of staged imports, and the direct imports.
#include <nlohmann/json.hpp>

#include "helpers.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

namespace {

using import_test::count;
using import_test::open_connection;
using import_test::scalar;
using import_test::TempDir;
using K = ColumnKind;
using staging::ColumnSpec;

// A staged table of ten rows: Amount has two words among its numbers, Day holds ISO dates.
std::string stage_rows(db::Connection& conn) {
    // The staged table lives in the _staging schema, so the schema must be in place before the
    // CREATE TABLE below can succeed.
    EXPECT_TRUE(staging::ensure_schema(conn));
    const std::string id = staging::new_staging_id();
    // Column n exists only to fix the insertion order through ORDER BY; it is dropped afterwards,
    // leaving Amount, Day and Name, all text. Later checks rely on that order, both for the first
    // preview rows and for rowid. Day holds three kinds of blank: an empty string in row 3, NULL
    // in row 4 and two spaces in row 7.
    auto created = conn.execute(
        "CREATE TABLE " + staging::staged_ref(id) +
        " AS SELECT * FROM (VALUES (1, '10', '2024-12-31', 'a'), (2, 'x', '2024-01-01', 'b'), (3, '30', '', "
        "'c'), "
        "(4, '40', NULL, 'd'), (5, 'y', '2024-02-02', 'e'), (6, '60', '2024-03-03', 'f'), (7, '70', '  ', "
        "'g'), "
        "(8, '80', '2024-04-04', 'h'), (9, '90', '2024-05-05', 'i'), (10, '100', '2024-06-06', 'j')) "
        "v(n, \"Amount\", \"Day\", \"Name\") ORDER BY n");
    EXPECT_TRUE(created.has_value()) << created.error().message;
    EXPECT_TRUE(conn.execute("ALTER TABLE " + staging::staged_ref(id) + " DROP COLUMN n"));
    return id;
}

// Each refused case reuses the same staged import, so the successful commit at the end also shows
// that a refusal leaves the staged rows intact.
TEST(Commit, ChecksRunInOrderAndLeaveTheFolderUnchanged) {
    auto conn = open_connection();
    const std::string id = stage_rows(conn);
    // The table is upper case while the case below asks for ' Sales ', so the clash is found only
    // if the name is trimmed and compared without regard to case. The message quotes the trimmed
    // name as typed, not the existing spelling.
    ASSERT_TRUE(conn.execute("CREATE TABLE \"SALES\" (x INTEGER)"));
    const std::vector<ColumnSpec> good = {{"Amount", "Amount", K::Integer, std::nullopt, true}};
    struct Case {
        std::string table;
        std::vector<ColumnSpec> specs;
        std::string message;
    };
    // Target names are trimmed before they are checked: ' ' counts as no name, and 'total '
    // clashes with 'Total', with the message naming the later of the two. Source names must match
    // exactly, so 'amount' and 'Amount ' are both unknown. Where nothing is included, the unknown
    // source 'nope' and its blank target name raise no complaint of their own.
    const std::vector<Case> cases = {
        {"   ", good, "Table name cannot be empty"},
        {" Sales ", good, "A table named 'Sales' already exists in this folder"},
        {"t",
         {{"Amount", "A", K::Integer, std::nullopt, false}, {"nope", "", K::Text, std::nullopt, false}},
         "Select at least one column to import"},
        {"t", {{"Amount", " ", K::Integer, std::nullopt, true}}, "Column 'Amount' needs a name"},
        {"t",
         {{"Amount", "Total", K::Integer, std::nullopt, true},
          {"Name", "total ", K::Text, std::nullopt, true}},
         "Two columns are named 'total'; names must be unique"},
        {"t", {{"amount", "a", K::Integer, std::nullopt, true}}, "Unknown source column 'amount'"},
        {"t", {{"Amount ", "a", K::Integer, std::nullopt, true}}, "Unknown source column 'Amount '"},
    };
    for (const auto& c : cases) {
        auto r = staging::commit(conn, id, c.table, c.specs);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
    // The one table is SALES, created above, so none of the refused commits left a table behind in
    // main.
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main'"), 1);
    // A malformed id gets its own message, distinct from kGoneMessage, which answers a well-formed
    // id whose staged table does not exist.
    EXPECT_EQ(staging::commit(conn, "S1", "t", good).error().message, "Invalid staging id 'S1'");

    // Refused for a clash, the same staging id commits under another name.
    auto committed = staging::commit(conn, id, "  _Sales 2 ",
                                     {{"Amount", " Amount", K::Integer, std::nullopt, true},
                                      {"Day", "Day", K::Date, std::string("%d/%m/%Y"), true},
                                      {"Day", "Day text", K::Text, std::nullopt, true},
                                      {"Name", "Skipped", K::Integer, std::nullopt, false}});
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    // A loss is a non-blank source value that turns into NULL. Amount loses 'x' and 'y', giving 2.
    // Day is read as %d/%m/%Y while the data is ISO, so its seven filled cells are lost; the
    // empty, NULL and all-space cells are not counted, as they held nothing to lose. 'Day text'
    // stays text and has no entry.
    EXPECT_EQ(
        nlohmann::ordered_json(*committed).dump(),
        "{\"table\":\"_Sales 2\",\"row_count\":10,\"columns\":[{\"name\":\"Amount\",\"sql_type\":\"BIGINT\"},"
        "{\"name\":\"Day\",\"sql_type\":\"DATE\"},{\"name\":\"Day text\",\"sql_type\":\"VARCHAR\"}],"
        "\"blanked\":[{\"column\":\"Amount\",\"count\":2},{\"column\":\"Day\",\"count\":7}]}");
    // The first four rows hold two dates, an empty string and NULL. string_agg skips NULL but
    // keeps the empty string, so exactly one trailing bar shows that the two were stored
    // differently: with '' turned into NULL there would be no trailing bar, and with NULL turned
    // into '' there would be two.
    EXPECT_EQ(
        scalar(conn, "SELECT string_agg(\"Day text\", '|' ORDER BY rowid) FROM \"_Sales 2\" WHERE rowid < 4"),
        "2024-12-31|2024-01-01|");
    // The staged import is gone after the commit; discarding it again is harmless.
    EXPECT_EQ(staging::preview(conn, id, 5).error().message, staging::kGoneMessage);
    EXPECT_TRUE(staging::discard(conn, id).has_value());
    EXPECT_TRUE(staging::discard(conn, id).has_value());
}

TEST(Commit, TextOnlyImportsCountNoLosses) {
    auto conn = open_connection();
    const std::string id = stage_rows(conn);
    auto committed = staging::commit(conn, id, "names", {{"Name", "Name", K::Text, std::nullopt, true}});
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    EXPECT_TRUE(committed->blanked.empty());
    // The key has to be present with an empty array; operator[] on an absent key would yield null
    // and dump as "null".
    EXPECT_EQ(nlohmann::ordered_json(*committed)["blanked"].dump(), "[]");
}

TEST(Preview, LimitsAndCells) {
    auto conn = open_connection();
    const std::string id = stage_rows(conn);
    // The row limit is clamped at the low end: asking for 0 rows still returns 1. The upper bound
    // of 1000 is checked further down with a request for 5000.
    EXPECT_EQ(staging::preview(conn, id, 0)->rows.size(), 1u);
    EXPECT_EQ(staging::preview(conn, id, 20)->rows.size(), 10u);
    auto p = staging::preview(conn, id, 4);
    ASSERT_TRUE(p.has_value());
    // An empty cell stays "" and a NULL cell becomes null, so a reader of the JSON can tell them
    // apart.
    EXPECT_EQ(nlohmann::ordered_json(*p).dump(),
              "{\"columns\":[\"Amount\",\"Day\",\"Name\"],\"rows\":[[\"10\",\"2024-12-31\",\"a\"],"
              "[\"x\",\"2024-01-01\",\"b\"],[\"30\",\"\",\"c\"],[\"40\",null,\"d\"]]}");
    EXPECT_EQ(staging::preview(conn, "s1x", 4).error().message, "Invalid staging id 's1x'");

    // The doubled quotes make the column name say "hi", which checks that preview copes with
    // quotes in identifiers. The 3000 rows exceed the upper limit, so the 1000 returned come from
    // the clamp and not from running out of data.
    ASSERT_TRUE(conn.execute("CREATE TABLE _staging.s9_9 AS SELECT CAST(i AS VARCHAR) AS \"say \"\"hi\"\"\" "
                             "FROM range(3000) r(i) ORDER BY i"));
    auto big = staging::preview(conn, "s9_9", 5000);
    ASSERT_TRUE(big.has_value()) << big.error().message;
    EXPECT_EQ(big->rows.size(), 1000u);
    EXPECT_EQ(big->columns, std::vector<std::string>{"say \"hi\""});
    ASSERT_TRUE(conn.execute("CREATE TABLE _staging.s9_8 (a VARCHAR)"));
    // A staged table with no rows is a successful preview with an empty list, not an error.
    EXPECT_TRUE(staging::preview(conn, "s9_8", 50)->rows.empty());
}

TEST(Cleanup, DropsEveryStagingNotInUse) {
    auto conn = open_connection();
    const std::string keep = stage_rows(conn);
    const std::string drop = stage_rows(conn);
    // Only the staging about to be dropped gets a source record, so the zero count in non_blank
    // below shows that cleanup removes the record along with the table.
    ASSERT_TRUE(staging::record_csv_source(conn, drop, {"/x.csv", 10, {{"Amount", 8}}}));
    // The name tmp does not have the form of a staging id, so cleanup must neither drop this table
    // nor include it in its count.
    ASSERT_TRUE(conn.execute("CREATE TABLE _staging.tmp (a VARCHAR)"));
    auto dropped = staging::cleanup(conn, {keep});
    ASSERT_TRUE(dropped.has_value()) << dropped.error().message;
    EXPECT_EQ(*dropped, 1u);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM _staging_meta.non_blank"), 0);
    // With an empty keep list the previously kept staging goes too, again counting 1 because tmp
    // is passed over.
    EXPECT_EQ(staging::cleanup(conn, {}).value(), 1u);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'"), 1); // tmp
}

// The wizard's commit attaches the workspace's staging file to the folder database.
class AttachedCommit : public ::testing::Test {
  protected:
    // Prepares two staged imports in one file database: id has only its table, while csv_id also
    // has a source record. That record decides how commit_attached gets its rows: from the staged
    // table for id, from the CSV file for csv_id.
    void SetUp() override {
        staging_path = dir.file(".staging.duckdb");
        auto staging_conn = open_connection(staging_path);
        id = stage_rows(staging_conn);
        source_csv = dir.write("in.csv", "Amount,Name\n1,a\nzz,b\n3,\n");
        csv_id = staging::new_staging_id();
        ASSERT_TRUE(staging_conn.execute("CREATE TABLE " + staging::staged_ref(csv_id) +
                                         " AS SELECT * FROM " + staging::read_csv_text(source_csv)));
        // The figures are the row count and the filled cells per column: Amount has 1, zz and 3,
        // while Name is blank in the third row. They are the baseline for losses as long as the
        // file still has 3 rows.
        ASSERT_TRUE(
            staging::record_csv_source(staging_conn, csv_id, {source_csv, 3, {{"Amount", 3}, {"Name", 2}}}));
        // The staging connection closes here, as the commit command closes it before attaching.
    }
    // Returns 1 while the staging file is attached to this connection and 0 once it is detached.
    // The tests call it after failures as well as successes, since an early return must not leave
    // the attachment behind.
    std::int64_t attached(db::Connection& conn) {
        return count(conn, "SELECT count(*) FROM duckdb_databases() WHERE database_name = '__quarn_staging'");
    }
    TempDir dir;
    std::string staging_path, id, csv_id, source_csv;
};

TEST_F(AttachedCommit, CreatesTheTableAndAlwaysDetaches) {
    auto folder = open_connection(dir.file("folder.duckdb"));
    ASSERT_TRUE(folder.execute("CREATE TABLE sales (x INTEGER)"));
    const std::vector<ColumnSpec> specs = {{"Amount", "Amount", K::Integer, std::nullopt, true}};

    // The clash is with the folder's own sales table, so the name check has to look at the folder
    // database and not at the attached one.
    auto clash = staging::commit_attached(folder, staging_path, id, "SALES", specs);
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().message, "A table named 'SALES' already exists in this folder");
    EXPECT_EQ(attached(folder), 0);

    // An attachment left behind by an earlier commit does not block the next one.
    ASSERT_TRUE(folder.execute("ATTACH '" + staging_path + "' AS __quarn_staging (READ_ONLY)"));
    auto done = staging::commit_attached(folder, staging_path, id, "sales 2", specs);
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(done->meta.row_count, 10u);
    EXPECT_EQ(attached(folder), 0);

    // A text file is read again from its path, and the losses are measured against it.
    auto from_file = staging::commit_attached(folder, staging_path, csv_id, "from_file",
                                              {{"Amount", "Amount", K::Integer, std::nullopt, true},
                                               {"Name", "Name", K::Text, std::nullopt, true}});
    ASSERT_TRUE(from_file.has_value()) << from_file.error().message;
    EXPECT_EQ(from_file->meta.row_count, 3u);
    ASSERT_EQ(from_file->blanked.size(), 1u);
    EXPECT_EQ(from_file->blanked[0].count, 1u);

    // A file that gained rows since staging is recounted.
    TempDir::write_to(source_csv, "Amount,Name\n1,a\nzz,b\n3,\nqq,d\n5,e\n");
    // The file now has 5 rows against 3 recorded, so the stored counts no longer fit. Measured
    // against the old 3 filled cells, the converted values 1, 3 and 5 would suggest no loss; a
    // recount finds 5 filled cells and 2 losses, zz and qq. It is also the second commit of
    // csv_id, so an attached commit has to leave the staged import usable.
    auto grown = staging::commit_attached(folder, staging_path, csv_id, "grown", specs);
    ASSERT_TRUE(grown.has_value()) << grown.error().message;
    EXPECT_EQ(grown->meta.row_count, 5u);
    EXPECT_EQ(grown->blanked[0].count, 2u);

    std::filesystem::remove(source_csv);
    // The staged copy of the rows still exists, yet the commit is refused instead of falling back
    // on it.
    auto moved = staging::commit_attached(folder, staging_path, csv_id, "moved", specs);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().message, "'" + source_csv + "' is no longer there. Choose the file again.");
    EXPECT_EQ(attached(folder), 0);

    auto missing = staging::commit_attached(folder, dir.file("none.duckdb"), id, "x", specs);
    ASSERT_FALSE(missing.has_value());
    // Only the start of the message is compared, using rfind with position 0 as a prefix test,
    // because the rest carries the database's own wording.
    EXPECT_EQ(missing.error().message.rfind("Cannot open the staged import: ", 0), 0u)
        << missing.error().message;
    EXPECT_EQ(staging::commit_attached(folder, staging_path, "s404_1", "x", specs).error().message,
              staging::kGoneMessage);
    EXPECT_EQ(attached(folder), 0);
}

TEST(ImportRows, ColumnsAreCheckedBeforeAnythingIsWritten) {
    auto conn = open_connection();
    const nlohmann::json no_rows = nlohmann::json::array();
    struct Case {
        std::vector<import::RowColumn> columns;
        std::string message;
    };
    // A blank name is reported by its one-based position, as there is no usable name to quote.
    // Duplicates are found without regard to case, and the message quotes the later one.
    const std::vector<Case> cases = {
        {{}, "Select at least one column to import"},
        {{{"a", K::Text, std::nullopt}, {"  ", K::Text, std::nullopt}}, "Column 2 needs a name"},
        {{{"Amount", K::Text, std::nullopt}, {"amount", K::Text, std::nullopt}},
         "Two columns are named 'amount'; names must be unique"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import::import_rows(conn, "t", c.columns, no_rows).error().message, c.message);
    }
    // Even the _staging schema is absent, so the column checks run before any set-up of the
    // staging area.
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_schemas() WHERE schema_name = '_staging'"), 0);

    ASSERT_TRUE(conn.execute("CREATE TABLE taken (x INTEGER)"));
    EXPECT_EQ(import::import_rows(conn, "TAKEN", {{"a", K::Text, std::nullopt}}, no_rows).error().message,
              "A table named 'TAKEN' already exists in this folder");
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'"), 0);
}

TEST(ImportRows, ValuesBecomeTextThenTheirKind) {
    auto conn = open_connection();
    // The rows differ in shape on purpose: the second lacks s, nested, pad and day, and its extra
    // key matches no requested column and is ignored. The last day has a two-digit year, which %Y
    // does not accept here.
    const auto rows = nlohmann::json::parse(R"([
        {"n": 12, "flag": true, "s": "x", "nested": [1, {"a": null}], " pad": "p", "day": "31/12/2024"},
        {"n": "abc", "flag": null, "extra": 1},
        {"n": 2.5, "flag": false, "s": "", "day": "31/12/24"}
    ])");
    const std::vector<import::RowColumn> columns = {
        {"n", K::Integer, std::nullopt}, {"flag", K::Boolean, std::nullopt},
        {"s", K::Text, std::nullopt},    {"nested", K::Text, std::nullopt},
        {" pad", K::Text, std::nullopt}, {"day", K::Date, std::string("%d/%m/%Y")}};
    auto meta = import::import_rows(conn, "made", columns, rows);
    ASSERT_TRUE(meta.has_value()) << meta.error().message;
    EXPECT_EQ(meta->row_count, 3u);
    ASSERT_EQ(meta->columns.size(), 6u);
    EXPECT_EQ(meta->columns[4].name, "pad");
    auto r = conn.query("SELECT n, flag, s, nested, pad, day FROM made ORDER BY rowid");
    ASSERT_TRUE(r.has_value());
    // The first argument of text is the column and the second the row, both from zero.
    EXPECT_EQ(r->text(0, 0), "12");
    EXPECT_EQ(r->text(0, 1), std::nullopt); // abc does not convert, silently
    EXPECT_EQ(r->text(0, 2), std::nullopt);
    EXPECT_EQ(r->text(1, 0), "true");
    EXPECT_EQ(r->text(1, 1), std::nullopt);
    EXPECT_EQ(r->text(2, 0), "x");
    EXPECT_EQ(r->text(2, 2), "");
    // Nested values are stored as compact JSON text, with inner nulls kept.
    EXPECT_EQ(r->text(3, 0), "[1,{\"a\":null}]");
    EXPECT_EQ(r->text(4, 0), "p");
    EXPECT_EQ(r->text(5, 0), "2024-12-31");
    EXPECT_EQ(r->text(5, 2), std::nullopt);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'"), 0);

    // With no rows there are no values to infer a type from, so BIGINT has to come from the
    // requested kind. The table is still created.
    auto empty =
        import::import_rows(conn, "empty", {{"a", K::Integer, std::nullopt}}, nlohmann::json::array());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->row_count, 0u);
    EXPECT_EQ(empty->columns[0].sql_type, "BIGINT");
}

TEST(ImportFile, TakesEverySuggestionWithAFreeName) {
    TempDir dir;
    auto conn = open_connection(dir.file("folder.duckdb"));
    ASSERT_TRUE(conn.execute("CREATE TABLE \"Data\" (x INTEGER)"));
    // In 31/12/2024 the first number cannot be a month, which settles the order for the ambiguous
    // 01/02/2024 in the same column.
    const auto path = dir.write("data.csv", "id,day,code\n1,31/12/2024,007\n2,01/02/2024,010\n");
    std::atomic<bool> cancel{false};
    auto meta = import::import_file(conn, path, std::nullopt, cancel, [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(meta.has_value()) << meta.error().message;
    // The name comes from the file name. It clashes with Data when case is ignored, so a number is
    // appended.
    EXPECT_EQ(meta->table, "data_2");
    ASSERT_EQ(meta->columns.size(), 3u);
    EXPECT_EQ(meta->columns[0].sql_type, "BIGINT");
    EXPECT_EQ(meta->columns[1].sql_type, "DATE");
    EXPECT_EQ(meta->columns[2].sql_type, "VARCHAR"); // leading zeros keep codes as text
    EXPECT_EQ(scalar(conn, "SELECT max(day) FROM data_2"), "2024-12-31");
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'"), 0);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM _staging_meta.sources"), 0);

    // The flag is raised before the call, so the import has to notice it without any progress
    // having been made.
    cancel = true;
    auto cancelled =
        import::import_file(conn, path, std::nullopt, cancel, [](std::uint64_t, std::uint64_t) {});
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message, "Import cancelled");
    // This count has no schema filter, so a staged table left over from the cancelled run would
    // raise it.
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables()"), 4); // Data, data_2, two record tables
}

} // namespace
