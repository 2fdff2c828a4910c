// The staging store: ids, references, the CSV source text and the staged-file record.
#include <set>

#include "helpers.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

namespace {

using import_test::count;
using import_test::open_connection;

// An id is an `s` followed by at least one digit or underscore, which is why `s_` passes while `s`
// and `s12a` do not. The refusal quotes the id as given, even when it is empty.
TEST(StagingStore, StagingIds) {
    for (std::string id : {"s1734264000123_0", "s_", "s0"}) {
        EXPECT_TRUE(staging::validate_id(id).has_value()) << id;
    }
    for (std::string id : {"s", "S12", "s12a", "t12_3", "s1 2", ""}) {
        auto r = staging::validate_id(id);
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error().message, "Invalid staging id '" + id + "'");
    }
    // Ids made one right after another must still differ: the set drops repeats, so a single clash
    // among the 1000 would leave it smaller.
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = staging::new_staging_id();
        EXPECT_TRUE(staging::validate_id(id).has_value()) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(staging::staged_ref("s12_3"), "\"_staging\".\"s12_3\"");
}

TEST(StagingStore, CsvSourceTextNamesExactlyOneFile) {
    // The path sits in an SQL string literal, so a quote in it is doubled.
    EXPECT_EQ(staging::read_csv_text("/tmp/O'Brien.csv"),
              "read_csv('/tmp/O''Brien.csv', all_varchar = true, header = true)");
    // read_csv takes its path as a glob pattern. Each of `[`, `*` and `?` is put in brackets to
    // stand for itself, turning `[1]` into `[[]1]`; the closing bracket needs no change.
    EXPECT_EQ(staging::read_csv_text("/d[1]/x*?.csv"),
              "read_csv('/d[[]1]/x[*][?].csv', all_varchar = true, header = true)");

    // A file named with pattern characters is read alone, never together with its look-alikes.
    import_test::TempDir dir;
    auto conn = open_connection();
    // Read as a pattern, `x*.csv` would also take in `xy.csv` and count 3 rows instead of 1, and
    // `z[1].csv` would match `z1.csv` and sum to 17 instead of 7.
    const auto star = dir.write("x*.csv", "a,b\n1,2\n");
    dir.write("xy.csv", "a,b\n3,4\n5,6\n");
    const auto bracket = dir.write("z[1].csv", "a\n7\n");
    dir.write("z1.csv", "a\n8\n9\n");
    EXPECT_EQ(count(conn, "SELECT count(*) FROM " + staging::read_csv_text(star)), 1);
    EXPECT_EQ(count(conn, "SELECT sum(CAST(a AS INTEGER)) FROM " + staging::read_csv_text(bracket)), 7);
}

TEST(StagingStore, RecordsOfAStagedFile) {
    auto conn = open_connection();
    // The second call finds the schema in place and must succeed without adding tables.
    ASSERT_TRUE(staging::ensure_schema(conn));
    ASSERT_TRUE(staging::ensure_schema(conn));
    EXPECT_EQ(count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging_meta'"), 2);

    // An id with no record is a success holding an empty optional, so callers have to test both
    // levels before using the record.
    auto none = staging::csv_source(conn, std::nullopt, "s1_0");
    ASSERT_TRUE(none.has_value()) << none.error().message;
    EXPECT_FALSE(none->has_value());

    // A column with no filled values keeps its entry with 0, and the entries come back in the
    // order they were given.
    const staging::CsvSource record{"/x/y.csv", 250000, {{"a", 10}, {"b c", 0}}};
    ASSERT_TRUE(staging::record_csv_source(conn, "s1_0", record));
    auto back = staging::csv_source(conn, std::nullopt, "s1_0");
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ((*back)->path, record.path);
    EXPECT_EQ((*back)->row_count, record.row_count);
    EXPECT_EQ((*back)->non_blank, record.non_blank);
    // A live id can be recorded only once.
    EXPECT_FALSE(staging::record_csv_source(conn, "s1_0", record).has_value());

    // ensure_schema has not run on this database, and the lookup still answers "no record" instead
    // of failing.
    auto fresh = open_connection();
    auto never = staging::csv_source(fresh, std::nullopt, "s1_0");
    ASSERT_TRUE(never.has_value());
    EXPECT_FALSE(never->has_value());

    // The id has a source record by now but no staged table. The columns are looked up from the
    // table, so the record alone does not count.
    auto gone = staging::staged_columns_in(conn, std::nullopt, "s1_0");
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message, staging::kGoneMessage);
    // The names are deliberately out of alphabetical order, to show that the table's own order is
    // kept, and the doubled quote is one quote in the name.
    ASSERT_TRUE(
        conn.execute("CREATE TABLE _staging.s1_0 (\"z\" VARCHAR, \"a\" VARCHAR, \"Q \"\"x\" VARCHAR)"));
    auto columns = staging::staged_columns_in(conn, std::nullopt, "s1_0");
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(*columns, (std::vector<std::string>{"z", "a", "Q \"x"}));
}

TEST(FileKinds, DetectedByExtensionAlone) {
    import_test::TempDir dir;
    const std::string supported = ".xlsx, .xlsm, .xlsb, .xls, .ods, .csv, .tsv, .txt";
    struct Case {
        std::string name;
        std::optional<import::FileKind> kind;
        std::string refused_as;
    };
    // Extensions match in either case and are reported in lower case. A leading dot belongs to the
    // name and a final dot has nothing after it, so `.csv` and `archive.` count as having no
    // extension.
    const std::vector<Case> cases = {
        {"Data.CSV", import::FileKind::Csv, ""},      {"report.TXT", import::FileKind::Csv, ""},
        {"t.tsv", import::FileKind::Csv, ""},         {"book.XLSX", import::FileKind::Workbook, ""},
        {"old.xls", import::FileKind::Workbook, ""},  {"notes.md", std::nullopt, ".md"},
        {"Export.PDF", std::nullopt, ".pdf"},         {"README", std::nullopt, "(no extension)"},
        {"archive.", std::nullopt, "(no extension)"}, {".csv", std::nullopt, "(no extension)"},
    };
    for (const auto& c : cases) {
        // The content is a single `x` even for the workbooks, so a kind can come from the name
        // alone.
        const auto path = dir.write(c.name, "x");
        auto kind = import::detect_kind(path);
        if (c.kind) {
            ASSERT_TRUE(kind.has_value()) << c.name << ": " << kind.error().message;
            EXPECT_EQ(*kind, *c.kind) << c.name;
        } else {
            ASSERT_FALSE(kind.has_value()) << c.name;
            EXPECT_EQ(kind.error().message,
                      "Unsupported file type " + c.refused_as + ". Supported formats: " + supported);
        }
    }
    // A supported extension is not enough: the path must also exist and not be a directory.
    std::filesystem::create_directories(dir.path() / "data.csv");
    EXPECT_EQ(import::detect_kind(dir.file("data.csv")).error().message,
              "Not a file: " + dir.file("data.csv"));
    EXPECT_EQ(import::detect_kind(dir.file("nope.csv")).error().message,
              "File not found: " + dir.file("nope.csv"));
    EXPECT_EQ(import::detect_kind(dir.file("no/dir.csv")).error().message,
              "File not found: " + dir.file("no/dir.csv"));

    // Text files have no sheets and are not opened to find that out.
    auto sheets = import::list_sheets(dir.write("a.tsv", "\xff\xfe"));
    ASSERT_TRUE(sheets.has_value());
    EXPECT_TRUE(sheets->empty());
    // The empty sheet list is for files that exist; a missing one is still an error.
    EXPECT_EQ(import::list_sheets(dir.file("nope.csv")).error().message,
              "File not found: " + dir.file("nope.csv"));
}

} // namespace
