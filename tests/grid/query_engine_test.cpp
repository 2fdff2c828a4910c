// The grid's SQL building and paging, on the real engine with small in-memory tables.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "base/text.hpp"
#include "grid/query_engine.hpp"
#include "support/memory_database.hpp"

namespace {

using namespace query_engine;
using nlohmann::json;

using testing_support::memory_connection;

// Left-out arguments give a JSON null value and no list, which is what an operator without an
// operand, such as IsNull, is given.
Filter leaf(std::string column, Operator op, json value = nullptr,
            std::optional<std::vector<json>> values = {}) {
    return Filter{std::move(column), op, std::move(value), std::move(values)};
}

FilterGroup group_of(Logic logic, std::vector<FilterNode> children) {
    return FilterGroup{logic, std::move(children)};
}

// std::get throws for a parameter that is not a string, so this also checks that numbers such as
// 100 are passed to the engine as text.
std::vector<std::string> texts(const std::vector<Param>& params) {
    std::vector<std::string> out;
    for (const auto& p : params) {
        out.push_back(std::get<std::string>(p));
    }
    return out;
}

// How many rows of t one leaf of the filter tree selects.
std::int64_t rows_matching(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                           const Filter& filter) {
    std::vector<Param> params;
    auto clause = filter_sql(conn, columns, filter, params);
    EXPECT_TRUE(clause.has_value()) << clause.error().message;
    // No count equals -1, so a clause that could not be built also fails the caller's comparison.
    if (!clause) {
        return -1;
    }
    auto stmt = conn.prepare("SELECT count(*) FROM t WHERE " + *clause);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().message << " / " << *clause;
    // Parameters are bound from 1 in the order filter_sql appended them, which must be the order
    // of the question marks in the clause.
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_TRUE(stmt->bind(i + 1, std::get<std::string>(params[i])));
    }
    auto result = stmt->execute();
    EXPECT_TRUE(result.has_value()) << result.error().message << " / " << *clause;
    return result ? result->int64(0, 0).value_or(-1) : -1;
}

// The clause joins simple filters, then the filter group, then the search with AND, and the
// parameters follow the same order. The search looks at the two VARCHAR columns and skips amount,
// which is why "%x%" appears twice and not three times. The parentheses keep each OR list from
// mixing with the ANDs around it.
TEST(QueryEngineWhere, WorkedExampleGivesTheDocumentedTextAndParameters) {
    auto conn = memory_connection();
    const std::vector<ColumnInfo> columns{{"Region", "VARCHAR"}, {"name", "VARCHAR"}, {"amount", "DOUBLE"}};
    const std::map<std::string, FilterCondition> filters{{"Region", {FilterOp::Eq, "North"}}};
    const FilterGroup group = group_of(Logic::Or, {FilterNode{leaf("amount", Operator::Gt, 100)},
                                                   FilterNode{leaf("name", Operator::Contains, "ab_c")}});
    auto where = build_where(conn, columns, filters, &group, std::string("x"));
    ASSERT_TRUE(where.has_value()) << where.error().message;
    EXPECT_EQ(where->sql,
              " WHERE \"Region\" = ? AND (\"amount\" > CAST(? AS DOUBLE) OR CAST(\"name\" AS VARCHAR) "
              "ILIKE ? ESCAPE '\\') AND (CAST(\"Region\" AS VARCHAR) ILIKE ? ESCAPE '\\' OR "
              "CAST(\"name\" AS VARCHAR) ILIKE ? ESCAPE '\\')");
    EXPECT_EQ(texts(where->params), (std::vector<std::string>{"North", "100", "%ab\\_c%", "%x%", "%x%"}));
    auto order = build_order(columns, {{"amount", SortDirection::Desc}});
    ASSERT_TRUE(order.has_value());
    // The row id at the end settles ties. Without it, rows with equal amounts could change places
    // between two pages and be shown twice or not at all.
    EXPECT_EQ(*order, "\"amount\" DESC NULLS LAST, rowid ASC");
}

TEST(QueryEngineWhere, ColumnLookupPrefersTheExactSpellingThenIgnoresAsciiCase) {
    const std::vector<ColumnInfo> columns{{"Amount", "DOUBLE"}, {"amount", "BIGINT"}, {"Ärger", "VARCHAR"}};
    EXPECT_EQ(find_column(columns, "amount")->sql_type, "BIGINT");
    // Neither spelling matches exactly, so the first match without regard to case wins: "Amount",
    // a DOUBLE.
    EXPECT_EQ(find_column(columns, "AMOUNT")->sql_type, "DOUBLE");
    // Folding covers ASCII letters only, so "ä" does not match "Ä" and the column is unknown.
    EXPECT_EQ(find_column(columns, "äRGER").error().message, "Unknown column 'äRGER'");
}

TEST(QueryEngineWhere, TextColumnRule) {
    struct Case {
        const char* type;
        bool text;
    };
    // A column without a known type counts as text, and so do lists and enums, whatever the case
    // of the type name or the length after it. A STRUCT does not, although a type name stands
    // inside its brackets too.
    for (const auto& c :
         {Case{"VARCHAR", true}, Case{"varchar(10)", true}, Case{"", true}, Case{"INTEGER[]", true},
          Case{"STRUCT(x INTEGER)", false}, Case{"ENUM('a', 'b')", true}, Case{"BIGINT", false},
          Case{"DECIMAL(18,2)", false}, Case{"TIMESTAMP WITH TIME ZONE", false}}) {
        EXPECT_EQ(is_text_column({"c", c.type}), c.text) << c.type;
    }
}

TEST(QueryEngineWhere, PatternsEscapeTheUsersWildcards) {
    // The outer percent signs are the wildcards of a "contains" search; the user's own is escaped,
    // so 50% finds a literal percent sign.
    EXPECT_EQ(like_pattern("50%"), "%50\\%%");
    // The escape character is escaped as well: the backslash becomes two and the underscore gets
    // one of its own, making three in a row.
    EXPECT_EQ(like_pattern("a\\_b"), "%a\\\\\\_b%");
    // Trimming knows spaces of more than one byte and must remove them whole; the space between x
    // and y stays. Text made of spaces alone counts as no search at all.
    EXPECT_EQ(trimmed_search(std::string("\xe3\x80\x80 x y\xc2\xa0\t")), "x y");
    EXPECT_EQ(trimmed_search(std::string(" \xe2\x80\xaf ")), std::nullopt);
}

TEST(QueryEngineWhere, EmptyModelPartsGiveNoClause) {
    auto conn = memory_connection();
    const std::vector<ColumnInfo> columns{{"a", "BIGINT"}};
    // A group that holds nothing but an empty group is empty too. If it were not seen as such, the
    // clause would end up with empty parentheses, which is not valid SQL.
    const FilterGroup nested = group_of(Logic::And, {FilterNode{group_of(Logic::Or, {})}});
    EXPECT_TRUE(group_is_empty(nested));
    auto where = build_where(conn, columns, {}, &nested, std::nullopt);
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->sql, "");
    EXPECT_TRUE(where->params.empty());
    EXPECT_EQ(*build_order(columns, {}), "rowid ASC");
}

// Values compare as typed: the engine's cast would round them before comparing.
TEST(QueryEngineWhere, TypedValuesAreComparedExactly) {
    auto conn = memory_connection();
    ASSERT_TRUE(conn.execute(
        "CREATE TABLE t(i BIGINT, d DECIMAL(18,2), h HUGEINT, x DOUBLE);"
        "INSERT INTO t VALUES (12, 1.24, 1, 12.5), (13, 1.23, 2, 13), (NULL, NULL, NULL, NULL)"));
    auto columns = query::columns(conn, "t");
    ASSERT_TRUE(columns.has_value());
    struct Case {
        Filter filter;
        std::int64_t rows;
    };
    // The column i holds 12, 13 and NULL. If 12.5 were rounded to 13, Eq would find one row
    // instead of none and Gt would lose its row. Neq and NotIn give 3 because they keep the NULL
    // row, while a null inside an In list adds nothing. Between takes its bounds in either order:
    // 13.5 and 12.5 still enclose 13. In d, rounding 1.239 to 1.24 would find a row that is not
    // equal.
    const Case cases[] = {
        {leaf("i", Operator::Gt, 12.5), 1},
        {leaf("i", Operator::Eq, "12.5"), 0},
        {leaf("i", Operator::Gte, "1.25e1"), 1},
        {leaf("i", Operator::Eq, "1.3e1"), 1},
        {leaf("i", Operator::Lt, "12.0000"), 0},
        {leaf("i", Operator::Neq, "12.5"), 3},
        {leaf("i", Operator::Between, nullptr, std::vector<json>{"13.5", "12.5"}), 1},
        {leaf("i", Operator::In, nullptr, std::vector<json>{"12", "13.000001", nullptr}), 1},
        {leaf("i", Operator::NotIn, nullptr, std::vector<json>{"12.5"}), 3},
        {leaf("d", Operator::Eq, "1.239"), 0},
        {leaf("d", Operator::Eq, "1.240"), 1},
        {leaf("d", Operator::Lt, "1.235"), 1},
        {leaf("x", Operator::Eq, "12.5"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows_matching(conn, *columns, c.filter), c.rows) << c.filter.value.dump();
    }

    // The simple filters take the same care.
    auto where = build_where(conn, *columns, {{"i", {FilterOp::Gt, "12.5"}}}, nullptr, std::nullopt);
    ASSERT_TRUE(where.has_value());
    // Both sides are cast to a decimal with as many places as the value has, here one, so 12 and
    // 13 are compared with 12.5 itself.
    EXPECT_EQ(where->sql, " WHERE CAST(\"i\" AS DECIMAL(38,1)) > CAST(? AS DECIMAL(38,1))");

    // A value no decimal can hold next to the column's range is refused, not rounded.
    std::vector<Param> params;
    // A HUGEINT can need 39 digits and a decimal has 38, so there is no room for even one decimal
    // place. For the BIGINT below, 19 digits and 30 places make 49, which is too many as well.
    EXPECT_EQ(filter_sql(conn, *columns, leaf("h", Operator::Eq, "1.5"), params).error().message,
              "'1.5' is not a valid HUGEINT value for column 'h'");
    EXPECT_EQ(filter_sql(conn, *columns, leaf("i", Operator::Eq, "1e-30"), params).error().message,
              "'1e-30' is not a valid BIGINT value for column 'i'");
}

// A list is compared through its text form, such as "[1, 2]" with a space after the comma. The
// value is not cast to a list, so "abc" is a usable operand that simply differs from both rows.
TEST(QueryEngineWhere, ListColumnsAreMatchedAsText) {
    auto conn = memory_connection();
    ASSERT_TRUE(conn.execute("CREATE TABLE t AS SELECT [1, 2]::INTEGER[] AS l UNION ALL SELECT [3]"));
    auto columns = query::columns(conn, "t");
    ASSERT_TRUE(columns.has_value());
    for (const auto& [filter, rows] : std::vector<std::pair<Filter, std::int64_t>>{
             {leaf("l", Operator::Eq, "[1, 2]"), 1},
             {leaf("l", Operator::Neq, "abc"), 2},
             {leaf("l", Operator::In, nullptr, std::vector<json>{"[3]", "x"}), 1},
             {leaf("l", Operator::Contains, "2]"), 1}}) {
        EXPECT_EQ(rows_matching(conn, *columns, filter), rows) << literal(filter.value).value_or("");
    }
    auto where = build_where(conn, *columns, {{"l", {FilterOp::Ne, "abc"}}}, nullptr, std::nullopt);
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->sql, " WHERE CAST(\"l\" AS VARCHAR) <> ?");
}

// --- pages -----------------------------------------------------------------------------------

class QueryEnginePage : public ::testing::Test {
  protected:
    void SetUp() override {
        conn = memory_connection();
        ASSERT_TRUE(conn.execute("CREATE TABLE t AS SELECT i AS n, 'v' || (i % 3) AS s FROM range(20) r(i)"));
    }
    // Without a cache the total is counted afresh; with one, it is kept under the database name
    // "db".
    Result<QueryResult> run(const QueryModel& model, const CountCache* cache = nullptr) {
        return execute_query_cached(conn, "t", model, cache, "db");
    }
    db::Connection conn;
};

// With no filter or sort, and no gaps in the row ids, offset 5 means row ids 5 to 7. Record
// numbers are the row id plus one, hence 6 to 8, and the row with n = 5 has s = "v2" because 5 % 3
// is 2.
TEST_F(QueryEnginePage, FastPathReadsARowIdRange) {
    QueryModel model;
    model.offset = 5;
    model.limit = 3;
    auto page = run(model);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(page->total_count, 20u);
    EXPECT_EQ(page->columns, (std::vector<std::string>{"n", "s"}));
    EXPECT_EQ(page->record_numbers, (std::vector<std::uint64_t>{6, 7, 8}));
    EXPECT_EQ(page->rows[0], (Row{"5", "v2"}));
}

// Rows deleted behind the application's back leave gaps in the row ids; pages must still be the
// rows at those positions, and every row must stay reachable.
TEST_F(QueryEnginePage, GapsInRowIdsFallBackToOffsetPaging) {
    ASSERT_TRUE(conn.execute("DELETE FROM t WHERE n IN (1, 2)"));
    QueryModel model;
    // Of the 18 rows left, positions 16 and 17 are n = 18 and n = 19. Taking the offset as a row
    // id would start at n = 16 instead.
    model.offset = 16;
    model.limit = 5;
    auto page = run(model);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(page->total_count, 18u);
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[1][0], "19");
    // Record numbers stay tied to the row id and do not close up after a delete: 19 and 20, not 17
    // and 18.
    EXPECT_EQ(page->record_numbers, (std::vector<std::uint64_t>{19, 20}));
}

// The engine's integers are signed, so an offset above 2^63 - 1 must not turn negative, and adding
// the limit of 100 to the largest offset must not wrap round to the first rows. The unsorted and
// the sorted model take different paths and need the care separately.
TEST_F(QueryEnginePage, OffsetsPastTheSigned64BitRangeGiveEmptyPagesOnBothPaths) {
    for (std::uint64_t offset : {std::uint64_t(std::numeric_limits<std::int64_t>::max()),
                                 std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1,
                                 std::numeric_limits<std::uint64_t>::max()}) {
        for (bool sorted : {false, true}) {
            QueryModel model;
            model.offset = offset;
            if (sorted) {
                model.sort = {{"n", SortDirection::Desc}};
            }
            auto page = run(model);
            ASSERT_TRUE(page.has_value()) << page.error().message;
            EXPECT_TRUE(page->rows.empty());
            EXPECT_EQ(page->total_count, 20u);
        }
    }
}

TEST_F(QueryEnginePage, FilteredTotalsAreCountedOnceAndDroppedOnInvalidation) {
    CountCache cache;
    QueryModel model;
    model.filters = {{"s", {FilterOp::Eq, "v1"}}};
    model.limit = 2;
    auto first = run(model, &cache);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // Among 0 to 19 the numbers with i % 3 = 1 are 1, 4, 7, 10, 13, 16 and 19. The total is 7
    // although the page stops at 2 rows.
    EXPECT_EQ(first->total_count, 7u);
    EXPECT_EQ(cache.size(), 1u);

    // The cached total is served even though the table changed behind the cache's back...
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (100, 'v1')"));
    EXPECT_EQ(run(model, &cache)->total_count, 7u);
    // ...until the database is invalidated.
    cache.invalidate("db");
    EXPECT_EQ(run(model, &cache)->total_count, 8u);

    // Different values are different entries.
    model.filters = {{"s", {FilterOp::Eq, "v2"}}};
    EXPECT_EQ(run(model, &cache)->total_count, 6u);
    EXPECT_EQ(cache.size(), 2u);
}

// The engine forgets an interrupt that arrives between statements, so the flag is what stops them.
TEST_F(QueryEnginePage, ASetCancelFlagStopsTheNextStatement) {
    // The flag is up before the first call, so no statement may give a result, whether for a plain
    // page, a sorted page or a list of distinct values.
    std::atomic<bool> cancel = true;
    QueryModel sorted;
    sorted.sort = {{"n", SortDirection::Asc}};
    for (const QueryModel& model : {QueryModel{}, sorted}) {
        auto page = execute_query_cached(conn, "t", model, nullptr, "db", &cancel);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().message, "Cancelled");
    }
    EXPECT_EQ(distinct_values(conn, "t", "s", std::nullopt, std::nullopt, &cancel).error().message,
              "Cancelled");
}

// --- pages of filtered and sorted views by row id ------------------------------------------------

// Ties, NULLs, a text and a number key, and rows deleted so that row ids have gaps. Every page of a
// filtered or sorted view must be exactly the rows the engine's own LIMIT/OFFSET gives.
class ViewPages : public ::testing::Test {
  protected:
    // The 297 remaining rows share five possible values of k and twelve of amount, NULL included,
    // so ties are common and the row id decides most places.
    void SetUp() override {
        conn = memory_connection();
        ASSERT_TRUE(conn.execute(
            "CREATE TABLE t AS SELECT i AS n, CASE WHEN i % 7 = 0 THEN NULL ELSE 'k' || (i % 4) END AS k, "
            "CASE WHEN i % 5 = 0 THEN NULL ELSE (i * 37) % 11 END AS amount FROM range(300) r(i); "
            "DELETE FROM t WHERE n IN (3, 150, 151)"));
    }

    // The rows, record numbers and total of the engine's LIMIT/OFFSET over the same WHERE and ORDER BY.
    QueryResult reference(const QueryModel& model) {
        auto columns = query::columns(conn, "t");
        const FilterGroup* group = model.filter_group ? &*model.filter_group : nullptr;
        auto where = build_where(conn, *columns, model.filters, group, trimmed_search(model.search));
        auto order = build_order(*columns, model.sort);
        EXPECT_TRUE(where && order);
        const std::string select =
            "CAST(\"n\" AS VARCHAR), CAST(\"k\" AS VARCHAR), CAST(\"amount\" AS VARCHAR), "
            "CAST(rowid + 1 AS VARCHAR)";
        QueryResult out;
        auto rows = fetch(conn,
                          "SELECT " + select + " FROM t" + where->sql + " ORDER BY " + *order + " LIMIT " +
                              std::to_string(std::min(model.limit, max_page_rows)) + " OFFSET " +
                              std::to_string(model.offset),
                          where->params, 4);
        EXPECT_TRUE(rows.has_value());
        // The last cell of each row is its record number.
        for (auto& row : *rows) {
            out.record_numbers.push_back(std::stoull(*row.back()));
            row.pop_back();
        }
        out.rows = std::move(*rows);
        auto total = fetch(conn, "SELECT CAST(count(*) AS VARCHAR) FROM t" + where->sql, where->params, 1);
        out.total_count = std::stoull(*(*total)[0][0]);
        return out;
    }

    // Counts and orders live in the fixture and are shared by the calls of one test, so later
    // pages can be served from what earlier ones kept.
    Result<QueryResult> page(const QueryModel& model) {
        auto columns = query::columns(conn, "t");
        return execute_query_cached(conn, "t", *columns, model, &counts, &orders, "db");
    }

    // Five views that need a kept order: one sort key, two keys, a filter without a sort, a search
    // with a sort, and a group with a sort.
    static std::vector<QueryModel> views() {
        std::vector<QueryModel> out;
        QueryModel by_key;
        by_key.sort = {{"k", SortDirection::Desc}};
        out.push_back(by_key);
        QueryModel two_keys;
        two_keys.sort = {{"amount", SortDirection::Asc}, {"k", SortDirection::Asc}};
        out.push_back(two_keys);
        QueryModel filtered;
        filtered.filters = {{"amount", {FilterOp::Gt, "4"}}};
        out.push_back(filtered);
        QueryModel searched;
        searched.search = "k1";
        searched.sort = {{"amount", SortDirection::Desc}};
        out.push_back(searched);
        QueryModel grouped;
        grouped.filter_group = group_of(Logic::Or, {FilterNode{leaf("k", Operator::IsNull)},
                                                    FilterNode{leaf("amount", Operator::Lt, "3")}});
        grouped.sort = {{"k", SortDirection::Asc}};
        out.push_back(grouped);
        return out;
    }

    db::Connection conn;
    CountCache counts;
    RowOrders orders;
};

TEST_F(ViewPages, EveryPageIsTheEnginesOwnLimitOffsetPage) {
    std::size_t view = 0;
    for (QueryModel model : views()) {
        // The pairs include a page that can run over the end, an offset beyond all 297 rows and a
        // limit of zero, next to ordinary pages.
        for (auto [offset, limit] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                 {0, 50}, {40, 37}, {90, 100}, {250, 100}, {400, 10}, {5, 0}}) {
            model.offset = offset;
            model.limit = limit;
            auto got = page(model);
            ASSERT_TRUE(got.has_value()) << got.error().message;
            const QueryResult want = reference(model);
            EXPECT_EQ(got->rows, want.rows) << "view " << view << " offset " << offset;
            EXPECT_EQ(got->record_numbers, want.record_numbers) << "view " << view << " offset " << offset;
            EXPECT_EQ(got->total_count, want.total_count) << "view " << view;
        }
        ++view;
    }
    // One kept order per view, however many pages were read.
    EXPECT_EQ(orders.size(), views().size());
}

// Covers the two ways an order goes out of date: rows that vanish without notice, which are found
// when the page is read, and an invalidation, which drops the orders of that database and no
// other.
TEST_F(ViewPages, KeptOrdersGoWithTheirDatabaseAndAStaleOrderIsRebuilt) {
    QueryModel model = views()[0];
    model.limit = 20;
    ASSERT_TRUE(page(model).has_value());
    ASSERT_EQ(orders.size(), 1u);

    // Rows deleted behind the caches' back: the kept ids no longer find their rows, so the order is
    // built again and the page is still the engine's.
    ASSERT_TRUE(conn.execute("DELETE FROM t WHERE k = 'k3'"));
    auto after = page(model);
    ASSERT_TRUE(after.has_value()) << after.error().message;
    EXPECT_EQ(after->rows, reference(model).rows);

    orders.invalidate("other");
    EXPECT_EQ(orders.size(), 1u);
    orders.invalidate("db");
    EXPECT_EQ(orders.size(), 0u);

    // An order built across an invalidation is not kept.
    const std::uint64_t before = orders.generation("db");
    orders.invalidate("db");
    auto ids = std::make_shared<RowIds>();
    ids->push_back(1);
    // The escape \x01 ends before the t because t is no hexadecimal digit; a name starting with a
    // to f would be swallowed by it.
    EXPECT_FALSE(orders.put("db\x01t", ids, "db", before));
    EXPECT_TRUE(orders.put("db\x01t", ids, "db", orders.generation("db")));
}

// Pages of a view longer than one kept window: pages that straddle two windows, the short last
// window, and pages served again from kept windows are all the engine's own pages; rows deleted
// behind the caches' back are never shown from a window read before.
TEST_F(ViewPages, PagesCutFromKeptWindowsAreTheEnginesPages) {
    // Two full windows and a part of a third. The two deletes take at most two of the 1500 extra
    // rows, so three windows are still needed.
    const std::uint64_t rows = RowOrders::window_rows * 2 + 1500;
    ASSERT_TRUE(conn.execute(text::format(
        "CREATE OR REPLACE TABLE t AS SELECT i AS n, 'k' || (i % 4) AS k, CASE WHEN i % 5 = 0 THEN NULL ELSE "
        "(i * 37) % 101 END AS amount FROM range({}) r(i); DELETE FROM t WHERE n IN (10, 9000)",
        rows)));
    QueryModel model;
    model.sort = {{"amount", SortDirection::Desc}, {"k", SortDirection::Asc}};
    // The second page takes 200 rows from the first window and 300 from the next; the third starts
    // exactly on a boundary. The fourth has ten rows before the second boundary and goes on into
    // the short last window. The fifth starts a few rows before the end, and the last lies beyond
    // it.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> pages = {
        {0, 500},
        {RowOrders::window_rows - 200, 500},
        {RowOrders::window_rows, 100},
        {RowOrders::window_rows * 2 - 10, 5000},
        {rows - 5, 500},
        {rows + 100, 50}};
    // The first pass fills the windows and the second is served from them, so a fault in storing
    // or in cutting would show as a difference between passes.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto [offset, limit] : pages) {
            model.offset = offset;
            model.limit = limit;
            auto got = page(model);
            ASSERT_TRUE(got.has_value()) << got.error().message;
            const QueryResult want = reference(model);
            EXPECT_EQ(got->rows, want.rows) << "pass " << pass << " offset " << offset;
            EXPECT_EQ(got->record_numbers, want.record_numbers) << "pass " << pass << " offset " << offset;
            EXPECT_EQ(got->total_count, want.total_count);
        }
    }
    EXPECT_EQ(orders.size(), 1u);
    // Twelve requests leave one window for each part of the view; pages that overlap do not keep
    // copies of their own.
    EXPECT_EQ(orders.window_count(), 3u);

    // A third of the rows go without any invalidation, while the kept windows still hold their
    // text. The same offsets now mean other rows, and some may lie beyond the new end.
    ASSERT_TRUE(conn.execute("DELETE FROM t WHERE n % 3 = 0"));
    for (auto [offset, limit] : pages) {
        model.offset = offset;
        model.limit = limit;
        auto got = page(model);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(got->rows, reference(model).rows) << "after the delete, offset " << offset;
    }
}

// A view whose parameters render to more than a short string is found again on its next page:
// one kept order and one window, not one per request.
TEST_F(ViewPages, AViewWithLongParametersIsFoundAgain) {
    QueryModel model;
    model.filter_group =
        group_of(Logic::And, {FilterNode{leaf("k", Operator::Neq, "a value longer than that")},
                              FilterNode{leaf("amount", Operator::Gte, "0")}});
    model.sort = {{"n", SortDirection::Desc}};
    for (std::uint64_t offset : {0, 10, 20}) {
        model.offset = offset;
        model.limit = 10;
        auto got = page(model);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(got->rows, reference(model).rows);
    }
    // A second order would mean that the same view got a different key on a later request, and its
    // rows would be sorted again for each page.
    EXPECT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders.window_count(), 1u);
}

TEST(RowIds, WidenWhenAnIdNoLongerFitsFourBytes) {
    RowIds ids;
    ids.push_back(7);
    // 2^33 is beyond even an unsigned 32-bit number. Widening has to carry over the 7 stored
    // before it, and the 9 after it must be stored in the wide form.
    ids.push_back(std::int64_t{1} << 33);
    ids.push_back(9);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], std::int64_t{1} << 33);
    EXPECT_EQ(ids[2], 9);
}

// The page written straight to text is, byte for byte, the JSON tree's compact dump.
TEST(PageText, IsTheTreesCompactDump) {
    QueryResult page;
    page.columns = {"plain", "quo\"te \\ back", "ctl\x01\x1f\x7f", "ünï ✓"};
    // These cells need care on their own account: null against empty text, control characters with
    // short escapes, bytes that are not UTF-8, and a character cut off at the end of a cell. The
    // space after \xfe is needed, since the b of "bad" would otherwise be read as another
    // hexadecimal digit.
    page.rows = {Row{"a", std::nullopt, "", "line\nbreak\ttab\r\b\f"},
                 Row{"\xff\xfe bad bytes", "half \xe2\x9c", std::nullopt, "😀 \"x\""}};
    page.record_numbers = {1, 18446744073709551615ull};
    page.total_count = 42;
    // The default result covers the empty case, where no separator may be written between columns,
    // rows or record numbers.
    for (const QueryResult& result : {page, QueryResult{}}) {
        EXPECT_EQ(to_json_text(result),
                  to_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

// Null and empty text stay apart through copying a page's rows into windows and back.
TEST(PageRows, KeepNullApartFromEmptyThroughSlicesAndCopies) {
    const PageRows page = {Row{"a", std::nullopt, ""}, Row{std::nullopt, "", "c"},
                           Row{"", "b", std::nullopt}};
    EXPECT_EQ(page[1], (Row{std::nullopt, "", "c"}));
    // A null cell is nullopt, while the empty cell in the same row is a value of length zero.
    EXPECT_EQ(page.cell(2, 2), std::nullopt);
    EXPECT_EQ(page.cell(2, 0), std::optional<std::string_view>(""));

    // The end is exclusive: slice(1, 3) holds rows 1 and 2 of the three.
    const PageRows tail = page.slice(1, 3);
    EXPECT_EQ(tail, (PageRows{Row{std::nullopt, "", "c"}, Row{"", "b", std::nullopt}}));
    PageRows rebuilt;
    // The first row comes from the page and the others from the slice, so row numbers must be
    // counted within the source given and not within the page it was cut from.
    rebuilt.append_row(page, 0);
    for (std::size_t r = 0; r < tail.size(); ++r) {
        rebuilt.append_row(tail, r);
    }
    EXPECT_EQ(rebuilt, page);

    struct Case {
        PageRows other;
        // The last case has the same nine cells in the same order, split 2, 4 and 3 instead of 3,
        // 3 and 3. Comparing the cells alone would call it equal, so the row ends have to be
        // compared too.
        const char* why;
    } differing[] = {
        {PageRows{Row{"a", "", ""}, Row{std::nullopt, "", "c"}, Row{"", "b", std::nullopt}}, "null vs empty"},
        {PageRows{Row{"a", std::nullopt, ""}, Row{std::nullopt, "", "c"}}, "fewer rows"},
        {PageRows{Row{"a", std::nullopt}, Row{"", std::nullopt, "", "c"}, Row{"", "b", std::nullopt}},
         "same cells, other row breaks"},
    };
    for (const auto& c : differing) {
        EXPECT_FALSE(c.other == page) << c.why;
    }
}

// --- the count cache ----------------------------------------------------------------------------

TEST(CountCache, InvalidationDropsOneDatabaseOnly) {
    CountCache cache;
    const std::string a = std::string("/w/a.duckdb") + CountCache::separator + "t";
    // The path of the first database is a prefix of this one. The separator has to be part of the
    // match, or invalidating the first would drop this total as well.
    const std::string longer = std::string("/w/a.duckdb.x") + CountCache::separator + "t";
    const std::string b = std::string("/w/b.duckdb") + CountCache::separator + "t";
    // A database that has not been invalidated is at generation 0, so the total is accepted.
    EXPECT_TRUE(cache.put(a, 1, "/w/a.duckdb", 0));
    EXPECT_TRUE(cache.put(longer, 2, "/w/a.duckdb.x", 0));
    EXPECT_TRUE(cache.put(b, 3, "/w/b.duckdb", 0));
    cache.invalidate("/w/a.duckdb");
    EXPECT_EQ(cache.get(a), std::nullopt);
    EXPECT_EQ(cache.get(longer), 2u);
    EXPECT_EQ(cache.get(b), 3u);
}

// No single entry is chosen to go: when a new key meets 512 entries, all are dropped and the new
// one is stored alone, hence a size of 1.
TEST(CountCache, AFullCacheIsEmptiedBeforeTheNextStore) {
    CountCache cache;
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(cache.put("d" + std::string(1, CountCache::separator) + std::to_string(i), i, "d", 0));
    }
    EXPECT_EQ(cache.size(), 512u);
    ASSERT_TRUE(cache.put("d" + std::string(1, CountCache::separator) + "last", 1, "d", 0));
    EXPECT_EQ(cache.size(), 1u);
}

// A total counted before an invalidation would describe data that has since changed.
TEST(CountCache, ATotalCountedAcrossAnInvalidationIsNotStored) {
    CountCache cache;
    const std::string key = std::string("d") + CountCache::separator + "t";
    const auto before = cache.generation("d");
    cache.invalidate("d");
    EXPECT_FALSE(cache.put(key, 5, "d", before));
    EXPECT_EQ(cache.get(key), std::nullopt);
    EXPECT_TRUE(cache.put(key, 6, "d", cache.generation("d")));
    // Another database's invalidation does not stop it.
    const auto current = cache.generation("d");
    cache.invalidate("e");
    // Generations are kept per database, so the number read before the change to "e" still holds
    // for "d", and the new total replaces the 6.
    EXPECT_TRUE(cache.put(key, 7, "d", current));
    EXPECT_EQ(cache.get(key), 7u);
}

// A deleted folder's totals go, and a count still running on it cannot come back.
TEST(CountCache, ForgottenDatabasesLoseTheirTotals) {
    CountCache cache;
    const auto key = [](const std::string& db) { return db + CountCache::separator + "t"; };
    // Stands for a count that began before the folder was deleted and finishes after it. Nothing
    // is stored for b.duckdb when forget runs, yet its later put has to be refused.
    const auto running = cache.generation("/w/x/databases/b.duckdb");
    ASSERT_TRUE(cache.put(key("/w/x/databases/a.duckdb"), 1, "/w/x/databases/a.duckdb", 0));
    ASSERT_TRUE(cache.put(key("/w/y/databases/a.duckdb"), 2, "/w/y/databases/a.duckdb", 0));
    cache.forget([](std::string_view db) { return db.starts_with("/w/x/"); });
    EXPECT_EQ(cache.get(key("/w/x/databases/a.duckdb")), std::nullopt);
    EXPECT_EQ(cache.get(key("/w/y/databases/a.duckdb")), 2u);
    EXPECT_FALSE(cache.put(key("/w/x/databases/b.duckdb"), 3, "/w/x/databases/b.duckdb", running));
}

} // namespace
