/*
 * Checks the delimited and JSON writers byte by byte against a real database file. A test gets an
 * ExportQuery from whole, sends it through the copy helper to export_::copy_to, and compares the
 * bytes read back with a literal or with a file written by the engine's own COPY. The helper also
 * leaves the row count in last_rows, which therefore describes the latest copy only.
 * export_::unique_keys is tested alone and supplies the aliases for the engine's reference files.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "export/delimited.hpp"
#include "export_fixture.hpp"

namespace {

using export_::DelimitedOptions;
using export_::ExportFormat;
using export_test::names_of;
using export_test::read_bytes;
using export_test::run;
using export_test::whole;

const std::string bom = "\xEF\xBB\xBF";

// Members are destroyed in reverse order, so the connection goes before the directory holding its
// database file; keep dir declared first.
class DelimitedExport : public ::testing::Test {
  protected:
    void SetUp() override {
        conn = export_test::open_database(dir / "folder.duckdb");
        // The rows cover plain text, text that looks like a formula beside a negative number, and
        // NULLs. The DECIMAL scale of 2 is why -2 comes back as -2.00.
        run(conn, "CREATE TABLE t(id BIGINT, memo VARCHAR, amount DECIMAL(18,2));"
                  "INSERT INTO t VALUES (1, 'plain', 12.50), (2, '=SUM(A1)', -2), (3, NULL, NULL)");
    }
    // Exports q and returns the bytes of the file. A failed export is recorded without stopping
    // the test: last_rows becomes 0 and the file is still read, giving an empty string if there is
    // none.
    std::string copy(const query_engine::ExportQuery& q, const std::vector<std::string>& headers,
                     DelimitedOptions options, const std::string& file = "out.csv") {
        const auto path = dir / file;
        auto rows = export_::copy_to(conn, q, headers, options, path, never);
        EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().message);
        last_rows = rows.value_or(0);
        return read_bytes(path);
    }
    export_test::ScratchDir dir;
    db::Connection conn;
    std::atomic<bool> never{false};
    std::uint64_t last_rows = 0;
};

TEST(UniqueKeys, RepeatsGetCountersIgnoringAsciiCase) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // Spellings that differ only in case share a counter, so the third total becomes Total (3). A
    // header that already reads a (2) gets a counter of its own: a (2) (2). Only ASCII letters are
    // folded, so Straße and STRASSE differ, while straße repeats Straße.
    const std::vector<Case> cases{
        {{"a", "a", "a"}, {"a", "a (2)", "a (3)"}},
        {{"a", "a", "a (2)"}, {"a", "a (2)", "a (2) (2)"}},
        {{"total", "total", "Total"}, {"total", "total (2)", "Total (3)"}},
        {{"A", "a"}, {"A", "a (2)"}},
        {{"Straße", "STRASSE", "straße"}, {"Straße", "STRASSE", "straße (2)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(export_::unique_keys(c.in), c.out);
    }
}

TEST_F(DelimitedExport, CsvStartsWithTheByteOrderMarkAndHeader) {
    auto q = whole(conn, "t");
    const std::string csv = copy(q, names_of(q), {});
    EXPECT_EQ(csv, bom + "id,memo,amount\n1,plain,12.50\n2,=SUM(A1),-2.00\n3,,\n");
    EXPECT_EQ(last_rows, 3u);
}

TEST_F(DelimitedExport, ByteOrderMarkComesFirstEvenWhenTheFirstHeaderIsQuoted) {
    auto q = whole(conn, "t");
    // A comma and a leading # both force quotes. A mark treated as part of the first header would
    // land inside them instead of at byte 0.
    const std::string csv = copy(q, {"id, number", "memo", "#amount"}, {});
    EXPECT_EQ(csv.substr(0, 3), bom);
    EXPECT_EQ(csv.substr(3, csv.find('\n') - 3), "\"id, number\",memo,\"#amount\"");
}

TEST_F(DelimitedExport, HeaderlessCsvTxtAndJsonCarryNoMark) {
    auto q = whole(conn, "t");
    DelimitedOptions no_header;
    no_header.include_header = false;
    EXPECT_EQ(copy(q, names_of(q), no_header), "1,plain,12.50\n2,=SUM(A1),-2.00\n3,,\n");

    DelimitedOptions txt;
    txt.format = ExportFormat::txt;
    txt.delimiter = '\t';
    EXPECT_EQ(copy(q, names_of(q), txt, "out.txt"),
              "id\tmemo\tamount\n1\tplain\t12.50\n2\t=SUM(A1)\t-2.00\n3\t\t\n");

    DelimitedOptions json;
    json.format = ExportFormat::json;
    const std::string text = copy(q, names_of(q), json, "out.json");
    // Checked on the raw text because nlohmann's parser skips a leading byte-order mark and would
    // accept the file either way.
    ASSERT_FALSE(text.starts_with(bom));
    const auto parsed = nlohmann::json::parse(text);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1]["memo"], "=SUM(A1)");
    EXPECT_TRUE(parsed[2]["memo"].is_null());
}

// A json export holds exactly the bytes of the engine's own JSON COPY of the same rows, in table
// order, however many chunks the rows span and whatever the column types.
TEST_F(DelimitedExport, JsonIsTheEnginesJsonCopyOfTheSameRows) {
    // 5000 rows need at least three of DuckDB's 2048-row vectors, so the output must join chunks.
    // The modulo cases spread NULLs through real and memo and bring in characters that JSON has to
    // escape.
    run(conn, "CREATE TABLE typed AS SELECT i AS id, CASE WHEN i % 7 = 0 THEN NULL ELSE i * 1.5 END AS real, "
              "CAST(i AS DECIMAL(18,2)) / 3 AS price, DATE '2024-02-28' + CAST(i AS INTEGER) AS day, "
              "TIMESTAMP '2024-01-01 10:00:00' + to_seconds(i) AS stamp, i % 2 = 0 AS flag, "
              "CASE i % 4 WHEN 0 THEN 'quote \" and \\ slash' WHEN 1 THEN 'tab\tline\nend' "
              "WHEN 2 THEN 'Straße ✓' ELSE NULL END AS memo, [i, i + 1] AS list, "
              "{'k': i, 'v': 'x'} AS record, INTERVAL (i) MINUTE AS span FROM range(5000) r(i)");
    run(conn, "CREATE TABLE nothing AS SELECT * FROM typed LIMIT 0");
    DelimitedOptions json;
    json.format = ExportFormat::json;
    // Empty headers stand for the table's own names. The renamed case has ten names for ten
    // columns, and A after a makes unique_keys produce A (2).
    const struct {
        std::string table;
        std::vector<std::string> headers;
    } cases[] = {
        {"typed", {}},
        {"typed", {"a", "A", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table + (c.headers.empty() ? "" : " renamed"));
        auto q = whole(conn, c.table);
        const std::vector<std::string> headers = c.headers.empty() ? names_of(q) : c.headers;
        const std::string ours = copy(q, headers, json, "ours.json");
        std::string items;
        const auto keys = export_::unique_keys(headers);
        for (std::size_t i = 0; i < q.columns.size(); ++i) {
            items += (i ? ", " : "") + names::quote_ident(q.columns[i].name) + " AS " +
                     names::quote_ident(keys[i]);
        }
        // ARRAY true yields one JSON array instead of one object per line. The SELECT has no ORDER
        // BY, so the comparison counts on the engine keeping insertion order.
        run(conn, "COPY (SELECT " + items + " FROM " + c.table + ") TO '" + (dir / "engine.json").string() +
                      "' (FORMAT JSON, ARRAY true)");
        EXPECT_EQ(ours, read_bytes(dir / "engine.json"));
        EXPECT_EQ(last_rows, c.table == "typed" ? 5000u : 0u);
    }
}

// A csv or txt export holds exactly the bytes of the engine's own CSV COPY of the same rows, in
// table order, with the byte-order mark in front of a csv header: fields the engine quotes (empty
// text, line breaks, quotes, the delimiter, the comment sign), NULLs, nested values, many chunks.
TEST_F(DelimitedExport, CsvAndTxtAreTheEnginesCsvCopyOfTheSameRows) {
    // memo cycles through nine values. Remainder 3 gives empty text and 8 falls through to NULL,
    // two values the file has to keep apart.
    run(conn, "CREATE TABLE typed AS SELECT i AS id, CASE WHEN i % 7 = 0 THEN NULL ELSE i * 1.5 END AS real, "
              "CAST(i AS DECIMAL(18,2)) / 3 AS price, DATE '2024-02-28' + CAST(i AS INTEGER) AS day, "
              "TIMESTAMP '2024-01-01 10:00:00' + to_seconds(i) AS stamp, i % 2 = 0 AS flag, "
              "CASE i % 9 WHEN 0 THEN 'quote \" inside' WHEN 1 THEN 'tab\tline\nend' WHEN 2 THEN 'Straße ✓' "
              "WHEN 3 THEN '' WHEN 4 THEN 'a, b; c' WHEN 5 THEN '#tag' WHEN 6 THEN 'cr' || chr(13) "
              "WHEN 7 THEN ' padded ' ELSE NULL END AS memo, [i, i + 1] AS list, "
              "{'k': i, 'v': 'x,y'} AS record, INTERVAL (i) MINUTE AS span FROM range(5000) r(i)");
    run(conn, "CREATE TABLE nothing AS SELECT * FROM typed LIMIT 0");
    // The delimiters ., -, e and space occur inside numbers, dates, booleans and timestamps, so
    // columns that are not text need quoting too.
    const struct {
        std::string table;
        std::vector<std::string> headers;
        char delimiter;
        bool header;
    } cases[] = {
        {"typed", {}, ',', true},
        {"typed", {"a", "A", "b,c", "#d", "e\"f", "g;h", "i\nj", " k", "l#", "m"}, ',', true},
        {"typed", {"#first", "x"}, ';', true},
        {"typed", {}, '\t', true},
        {"typed", {}, '.', true},
        {"typed", {}, '-', false},
        {"typed", {}, 'e', false},
        {"typed", {}, ' ', false},
        {"typed", {}, ',', false},
        {"nothing", {}, ',', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table + " delimiter " + std::string(1, c.delimiter) +
                     (c.headers.empty() ? "" : " renamed"));
        auto q = whole(conn, c.table);
        std::vector<std::string> headers = c.headers.empty() ? names_of(q) : c.headers;
        // Fills a short list up to the column count: #first and x are followed by eight z, which
        // unique_keys turns into z, z (2) and on to z (8).
        headers.resize(q.columns.size(), "z");
        DelimitedOptions options;
        options.format = c.delimiter == '\t' ? ExportFormat::txt : ExportFormat::csv;
        options.delimiter = c.delimiter;
        options.include_header = c.header;
        const std::string ours = copy(q, headers, options, "ours.csv");
        std::string items;
        const auto keys = export_::unique_keys(headers);
        for (std::size_t i = 0; i < q.columns.size(); ++i) {
            items += (i ? ", " : "") + names::quote_ident(q.columns[i].name) + " AS " +
                     names::quote_ident(keys[i]);
        }
        run(conn, "COPY (SELECT " + items + " FROM " + c.table + ") TO '" + (dir / "engine.csv").string() +
                      "' (FORMAT CSV, HEADER " + (c.header ? "true" : "false") + ", DELIMITER '" +
                      std::string(1, c.delimiter) + "')");
        std::string engine = read_bytes(dir / "engine.csv");
        // The engine's file has no mark, so it is added under the condition the export follows: a
        // header and the csv format.
        if (c.header && options.format == ExportFormat::csv) {
            engine.insert(0, bom);
        }
        EXPECT_EQ(ours, engine);
        EXPECT_EQ(last_rows, c.table == "typed" ? 5000u : 0u);
    }
}

TEST_F(DelimitedExport, HeadersEqualIgnoringCaseStayDistinctInCsvAndJson) {
    auto q = whole(conn, "t");
    const std::vector<std::string> headers{"total", "total", "Total"};
    const std::string csv = copy(q, headers, {});
    EXPECT_EQ(csv.substr(0, csv.find('\n')), bom + "total,total (2),Total (3)");

    DelimitedOptions json;
    json.format = ExportFormat::json;
    const auto parsed = nlohmann::json::parse(copy(q, headers, json, "out.json"));
    ASSERT_EQ(parsed.size(), 3u);
    // The three columns are looked up under distinct keys; with equal keys the parsed object would
    // keep one entry and lose the other values.
    EXPECT_EQ(parsed[0]["total"], 1);
    EXPECT_EQ(parsed[0]["total (2)"], "plain");
    EXPECT_EQ(parsed[0]["Total (3)"], 12.5);
}

TEST_F(DelimitedExport, FormulaGuardDefusesTextOnlyInDelimitedFiles) {
    run(conn, "CREATE TABLE g(s VARCHAR, n BIGINT);"
              "INSERT INTO g VALUES ('=SUM(A1)', -2), ('+1', 1), ('-2', 2), ('@me', 3), ('\ttab', 4), "
              "('', 5), (NULL, 6), ('ok', 7)");
    auto q = whole(conn, "g");
    DelimitedOptions guard;
    guard.guard_formulas = true;
    guard.include_header = false;
    // Text starting with =, +, -, @ or a tab gains an apostrophe, while the number -2 stays as it
    // is. Empty text is still written as two quotes and NULL as nothing.
    EXPECT_EQ(copy(q, names_of(q), guard),
              "'=SUM(A1),-2\n'+1,1\n'-2,2\n'@me,3\n'\ttab,4\n\"\",5\n,6\nok,7\n");

    guard.format = ExportFormat::json;
    const std::string json = copy(q, names_of(q), guard, "g.json");
    EXPECT_EQ(json.find('\''), std::string::npos);
}

TEST_F(DelimitedExport, QuotesInDelimiterAndPathAreLiterals) {
    auto q = whole(conn, "t");
    DelimitedOptions quote;
    // An apostrophe ends a SQL string literal, so one here and one in the file name show whether
    // both reach the engine as plain characters. In the expected row they are separators, not
    // quotes.
    quote.delimiter = '\'';
    quote.include_header = false;
    const std::string csv = copy(q, names_of(q), quote, "it's.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "1'plain'12.50");
}

TEST_F(DelimitedExport, TailParametersAreBound) {
    auto q = whole(conn, "t");
    // Replaces the tail set by whole; the question mark takes the one entry of params, so only row
    // 1 matches.
    q.tail = "FROM main.\"t\" WHERE memo = ? ORDER BY rowid";
    q.params = {std::string("plain")};
    DelimitedOptions options;
    options.include_header = false;
    EXPECT_EQ(copy(q, names_of(q), options), "1,plain,12.50\n");
    EXPECT_EQ(last_rows, 1u);
}

TEST_F(DelimitedExport, EngineFailureIsReportedAsExportFailed) {
    auto q = whole(conn, "t");
    auto rows = export_::copy_to(conn, q, names_of(q), {}, dir / "missing" / "out.csv", never);
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().message.starts_with("Export failed: ")) << rows.error().message;
    std::atomic<bool> cancelled{true};
    // Same impossible path, but with the cancel flag already set: the message reports the
    // cancellation, not the engine's error.
    rows = export_::copy_to(conn, q, names_of(q), {}, dir / "missing" / "out.csv", cancelled);
    EXPECT_EQ(rows.error().message, "Export cancelled");
}

} // namespace
