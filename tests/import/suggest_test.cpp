// Kind, date-format and table-name suggestion over staged tables.
#include "helpers.hpp"
#include "import/staging.hpp"

namespace {

using import_test::open_connection;

// Each case becomes one column of a staged table built in SQL; staging::profile then judges the
// table, and its result at the same position is compared with the case. The other tests put wide,
// empty and missing tables through the same call, and check the date pre-check and the table names
// directly. ensure_schema has to run before a staged table is created, because the table lives in
// the `_staging` schema.
struct KindCase {
    std::string column;     // staged column name
    std::string expression; // SQL over i = 0..999 giving the column's text
    ColumnKind kind;
    std::optional<std::string> format;
};

// A few stray values are tolerated: 5 words in 1000 leave 99.5% integers and the column is
// Integer, while 11 leave 98.9% and it is Text. Other rules turn on a single value: one `2.5`
// makes integers Number, and one `01234` or one 20-digit value makes the column Text, since a
// number would lose the zero or the last digits. 16 digits still pass as Integer.
TEST(Suggestion, KindsAndFormatsFollowTheRules) {
    using K = ColumnKind;
    const std::optional<std::string> none;
    // Dates that fit both orders are read day first: `both_ways` steps by 31 days from 1 January
    // to 7 December, so its days never pass 12. `month_first` runs from the 13th to the 27th of
    // January, which no day-first reading can fit. ISO dates and stamps carry no format, and
    // two-digit years stay Text.
    const std::vector<KindCase> cases = {
        {"ints_995", "CASE WHEN i < 5 THEN 'word' ELSE CAST(i AS VARCHAR) END", K::Integer, none},
        {"ints_989", "CASE WHEN i < 11 THEN 'word' ELSE CAST(i AS VARCHAR) END", K::Text, none},
        {"one_half", "CASE WHEN i = 7 THEN '2.5' ELSE CAST(i AS VARCHAR) END", K::Number, none},
        {"grouped", "'1,' || lpad(CAST(i AS VARCHAR), 3, '0')", K::Integer, none},
        {"postal", "CASE WHEN i = 500 THEN '01234' ELSE CAST(10000 + i AS VARCHAR) END", K::Text, none},
        {"long_ids", "CAST(CAST('12345678901234567000' AS HUGEINT) + i AS VARCHAR)", K::Text, none},
        {"long_in_numbers", "CASE WHEN i = 3 THEN '98765432109876543210' ELSE i || '.5' END", K::Text, none},
        {"cards_16", "CAST(4000000000000000 + i AS VARCHAR)", K::Integer, none},
        {"zeros_ok", "CASE WHEN i % 3 = 0 THEN '0' WHEN i % 3 = 1 THEN '0.5' ELSE '10' END", K::Number, none},
        {"flags", "CASE WHEN i % 2 = 0 THEN 'true' ELSE 'false' END", K::Boolean, none},
        {"iso_date", "CAST(DATE '2024-01-01' + i AS VARCHAR)", K::Date, none},
        {"iso_stamp", "CAST(TIMESTAMP '2024-03-01 10:15:00' + INTERVAL (i) HOUR AS VARCHAR)", K::Datetime,
         none},
        {"clock", "lpad(CAST(i % 24 AS VARCHAR), 2, '0') || ':15'", K::Time, none},
        {"day_first", "strftime(DATE '2024-01-01' + i, '%d/%m/%Y')", K::Date, "%d/%m/%Y"},
        {"both_ways", "strftime(DATE '2024-01-01' + (i % 12) * 31, '%d/%m/%Y')", K::Date, "%d/%m/%Y"},
        {"month_first", "strftime(DATE '2024-01-13' + i % 15, '%m/%d/%Y')", K::Date, "%m/%d/%Y"},
        {"stamp_hm", "strftime(TIMESTAMP '2024-12-31 14:05' + INTERVAL (i) MINUTE, '%d/%m/%Y %H:%M')",
         K::Datetime, "%d/%m/%Y %H:%M"},
        {"short_year", "strftime(DATE '2024-01-01' + i, '%d/%m/%y')", K::Text, none},
        {"short_iso", "strftime(DATE '2024-01-01' + i, '%y-%m-%d')", K::Text, none},
        {"words_date", "'Mar ' || (1 + i % 28) || ' 2024'", K::Text, none},
        {"blank", "CASE WHEN i % 2 = 0 THEN NULL ELSE '  ' END", K::Text, none},
        {"  Spaced  ", "'x'", K::Text, none},
    };
    auto conn = open_connection();
    ASSERT_TRUE(staging::ensure_schema(conn));
    std::string select;
    for (const auto& c : cases) {
        // The alias is quoted so that `  Spaced  ` keeps its outer spaces as a column name.
        select += (select.empty() ? "" : ", ") + c.expression + " AS \"" + c.column + "\"";
    }
    const std::string id = staging::new_staging_id();
    // range gives BIGINT, while adding days to a DATE takes an INTEGER, hence the inner cast. The
    // ORDER BY puts the rows with i below 5 first, and the samples checked further down depend on
    // that.
    auto created = conn.execute("CREATE TABLE " + staging::staged_ref(id) + " AS SELECT " + select +
                                " FROM (SELECT CAST(i AS INTEGER) AS i FROM range(1000) r(i)) ORDER BY i");
    ASSERT_TRUE(created.has_value()) << created.error().message;

    // Excel error counts are given by column position: 0 for the first column and 3 for the
    // second. Columns past the end of the list get 0.
    auto columns = staging::profile(conn, id, {0, 3});
    ASSERT_TRUE(columns.has_value()) << columns.error().message;
    ASSERT_EQ(columns->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& got = (*columns)[i];
        EXPECT_EQ(got.source, cases[i].column);
        EXPECT_EQ(got.suggested_kind, cases[i].kind)
            << cases[i].column << " got " << got.suggested_kind.name();
        EXPECT_EQ(got.suggested_format, cases[i].format) << cases[i].column;
        EXPECT_EQ(got.excel_error_count, i == 1 ? 3u : 0u);
    }
    // This picks the next-to-last case, and `spaced` below the last one, so new cases have to go
    // in before these two.
    const auto& blank = (*columns)[cases.size() - 2];
    EXPECT_TRUE(blank.samples.empty());
    EXPECT_EQ(blank.blank_count, 1000u);
    const auto& spaced = columns->back();
    // The suggested name is trimmed, while source keeps the staged name that later lookups need.
    EXPECT_EQ(spaced.suggested_name, "Spaced");
    EXPECT_EQ(spaced.samples, std::vector<std::string>(5, "x"));
    // Samples are the first five filled values in row order, with repeats kept: rows 0 to 4 all
    // hold `word`.
    EXPECT_EQ((*columns)[0].samples, (std::vector<std::string>{"word", "word", "word", "word", "word"}));

    // The seeded sample makes the suggestion repeatable.
    auto again = staging::profile(conn, id, {});
    ASSERT_TRUE(again.has_value());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ((*again)[i].suggested_kind, (*columns)[i].suggested_kind);
    }
}

// A wide table is judged in batches of columns: each column gets the kind it would get alone, and
// a cancel is seen between batches.
TEST(Suggestion, WideTablesAreJudgedColumnByColumnAndCanBeCancelled) {
    auto conn = open_connection();
    ASSERT_TRUE(staging::ensure_schema(conn));
    // Column c takes entry c % 4, so neighbours differ in kind and a result credited to the wrong
    // column would show. The 300 days run into October 2024 and include days past 12, which
    // settles the day-first order.
    const std::vector<std::pair<std::string, ColumnKind>> cycle = {
        {"CAST(i AS VARCHAR)", ColumnKind::Integer},
        {"strftime(DATE '2024-01-01' + i, '%d/%m/%Y')", ColumnKind::Date},
        {"'w' || i", ColumnKind::Text},
        {"CASE WHEN i % 2 = 0 THEN NULL WHEN i % 3 = 0 THEN ' ' ELSE 'x' END", ColumnKind::Text},
    };
    std::string select;
    for (int c = 0; c < 250; ++c) {
        select += (c ? ", " : "") + cycle[c % 4].first + " AS c" + std::to_string(c);
    }
    const std::string id = staging::new_staging_id();
    ASSERT_TRUE(conn.execute("CREATE TABLE " + staging::staged_ref(id) + " AS SELECT " + select +
                             " FROM (SELECT CAST(i AS INTEGER) AS i FROM range(300) r(i))"));
    auto columns = staging::profile(conn, id, {});
    ASSERT_TRUE(columns.has_value()) << columns.error().message;
    ASSERT_EQ(columns->size(), 250u);
    for (int c = 0; c < 250; ++c) {
        EXPECT_EQ((*columns)[c].suggested_kind, cycle[c % 4].second) << c;
        // 150 even rows are NULL and 50 odd multiples of 3 a blank: 200 of the 300 are blank.
        EXPECT_EQ((*columns)[c].blank_count, c % 4 == 3 ? 200u : 0u) << c;
    }
    // 248 is a multiple of 4, so this is an integer column near the end of the table: samples must
    // reach the right column there too.
    EXPECT_EQ((*columns)[248].samples, (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    // The flag is set before the call, so the outcome does not hang on timing. The calls above
    // leave the argument out, which means no cancelling.
    const std::atomic<bool> cancelled{true};
    auto stopped = staging::profile(conn, id, {}, &cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "Import cancelled");
}

// With no rows there is no share of matching values to judge by, so each column falls back to Text
// with no samples and no blanks.
TEST(Suggestion, EmptyStagedTableIsAllText) {
    auto conn = open_connection();
    ASSERT_TRUE(staging::ensure_schema(conn));
    const std::string id = staging::new_staging_id();
    ASSERT_TRUE(conn.execute("CREATE TABLE " + staging::staged_ref(id) + " (a VARCHAR, b VARCHAR)"));
    auto columns = staging::profile(conn, id, {});
    ASSERT_TRUE(columns.has_value()) << columns.error().message;
    ASSERT_EQ(columns->size(), 2u);
    for (const auto& c : *columns) {
        EXPECT_EQ(c.suggested_kind, ColumnKind::Text);
        EXPECT_TRUE(c.samples.empty());
        EXPECT_EQ(c.blank_count, 0u);
    }
    // A well-formed id without a table gives the "gone" error, not an empty list of columns.
    auto gone = staging::profile(conn, "s1_1", {});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message, staging::kGoneMessage);
}

TEST(Suggestion, LooksLikeDates) {
    // No values means no evidence of dates, so the empty list is false.
    EXPECT_FALSE(staging::looks_like_dates({}));
    // Outer spaces are ignored, and slash, dot and space all serve as separators.
    EXPECT_TRUE(staging::looks_like_dates({" 31/12/2024 ", "1.2.2024", "2024 01 02"}));
    // One value that fails is enough to reject the list, though the first is a full date.
    EXPECT_FALSE(staging::looks_like_dates({"31/12/2024", "1/2/4"})); // under six bytes
    EXPECT_FALSE(staging::looks_like_dates({"Mar 3 2024"}));          // begins with a letter
    EXPECT_FALSE(staging::looks_like_dates({"31122024"}));            // no separator
}

TEST(Suggestion, TableNamesFromPaths) {
    auto conn = open_connection();
    // Each character that cannot stay becomes its own underscore, so the space and bracket in
    // `2024 (Q1)` give two. Only the last extension is dropped, a leading digit gets `t_` in
    // front, and a path without a file name gives `data`.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/Sales 2024 (Q1).csv", "sales_2024__q1_"},
        {"2024 report.csv", "t_2024_report"},
        {"archive.tar.gz", "archive_tar"},
        {"/x/.csv", "_csv"},
        {"", "data"},
        {"/", "data"},
        {"/data/Data.csv", "data"},
    };
    for (const auto& [path, expected] : cases) {
        auto name = staging::suggest_table_name(conn, path);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, expected) << path;
    }
    // The clash is found although the case differs, as DuckDB treats `Data` and `data` as one
    // table name. Numbering starts at 2 and goes on to the first free name, so once `data_2`
    // exists the answer is `data_3`.
    ASSERT_TRUE(conn.execute("CREATE TABLE \"Data\" (x INTEGER)"));
    EXPECT_EQ(staging::suggest_table_name(conn, "/a/data.csv").value(), "data_2");
    ASSERT_TRUE(conn.execute("CREATE TABLE data_2 (x INTEGER)"));
    EXPECT_EQ(staging::suggest_table_name(conn, "/a/data.csv").value(), "data_3");
}

} // namespace
