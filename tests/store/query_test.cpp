/*
 * Covers the path from a table's text id to the data behind it: the text is parsed into a schema
 * and a name, turned back into an id or quoted SQL, and then used to look up tables, columns and
 * row counts. The database tests build small tables through a real connection and add similar
 * names in other places, so a lookup that reaches too far gives a visibly wrong answer. Error
 * texts are compared exactly, except where the engine supplies them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "store/query.hpp"

namespace {

// The database handle goes out of scope on return, so the tests need the connection to go on
// working without it.
db::Connection memory() {
    auto database = db::Database::open("");
    EXPECT_TRUE(database);
    auto conn = (*database)->connect();
    EXPECT_TRUE(conn);
    return *conn;
}

TEST(TableRef, Parse) {
    struct Case {
        std::string text, schema, name;
    };
    // The results schema is recognised only for the exact lower-case prefix followed by digits up
    // to the end. A trailing blank, a letter after the digits or no digits at all sends the whole
    // text, dot included, to "main" as a plain table name. Digits stay text, so r_007 keeps its
    // zeros.
    const std::vector<Case> cases = {
        {"_results.r_3", "_results", "r_3"},
        {"_results.r_007", "_results", "r_007"},
        {"_results.r_", "main", "_results.r_"},
        {"_results.r_3 ", "main", "_results.r_3 "},
        {"_results.r_1a", "main", "_results.r_1a"},
        {"_RESULTS.r_1", "main", "_RESULTS.r_1"},
        {"_results.x", "main", "_results.x"},
        {"Sales 2024.v2", "main", "Sales 2024.v2"},
        {"", "main", ""},
    };
    for (const auto& c : cases) {
        const TableRef ref = TableRef::parse(c.text);
        EXPECT_EQ(ref.schema, c.schema) << c.text;
        EXPECT_EQ(ref.name, c.name) << c.text;
    }
}

TEST(TableRef, IdAndSql) {
    EXPECT_EQ(TableRef::parse("Sales").id(), "Sales");
    EXPECT_EQ(TableRef::parse("_results.r_3").id(), "_results.r_3");
    // An id must parse back to the same reference, because the id is the form passed to the query
    // functions.
    EXPECT_EQ(TableRef::parse(TableRef::parse("_results.r_3").id()).name, "r_3");
    // The SQL form names the schema even for main tables, while the id leaves "main" out. Each
    // part is quoted separately, so a dot inside a table name cannot be read as a separator.
    EXPECT_EQ(TableRef::parse("Sales").sql(), "\"main\".\"Sales\"");
    EXPECT_EQ(TableRef::parse("a\"b").sql(), "\"main\".\"a\"\"b\"");
    EXPECT_EQ(TableRef::parse("_results.r_3").sql(), "\"_results\".\"r_3\"");
}

TEST(Query, ListTablesSeesOnlyTheFolderOwnMainSchema) {
    auto conn = memory();
    EXPECT_EQ(query::list_tables(conn).value(), std::vector<std::string>{});
    // Besides three tables of its own, the database gets tables in two other schemas and an
    // attached database that also has a "main" schema. Filtering by schema name alone would
    // therefore let "staged" through.
    ASSERT_TRUE(conn.execute(
        "CREATE TABLE beta(x INTEGER); CREATE TABLE \"Alpha\"(x INTEGER); "
        "CREATE TABLE gamma(x INTEGER); CREATE SCHEMA _meta; CREATE TABLE _meta.tables(x INTEGER); "
        "CREATE SCHEMA _results; CREATE TABLE _results.r_1(x INTEGER); "
        "ATTACH ':memory:' AS staging; CREATE TABLE staging.main.staged(x INTEGER); "
        "CREATE TABLE staging.main.beta(y INTEGER, z INTEGER)"));
    // beta was created before Alpha, so the result is sorted and not in creation order.
    EXPECT_EQ(query::list_tables(conn).value(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // The attached database's table of the same name must not merge its columns in.
    auto cols = query::columns(conn, "beta");
    ASSERT_TRUE(cols) << cols.error().message;
    // The attached beta has columns y and z, so a lookup that ignored the database would find
    // three columns here.
    ASSERT_EQ(cols->size(), 1u);
    EXPECT_EQ((*cols)[0].name, "x");
    auto staged = query::columns(conn, "staged");
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "Table 'staged' not found");
}

TEST(Query, ColumnsAndMeta) {
    auto conn = memory();
    ASSERT_TRUE(
        conn.execute("CREATE TABLE \"Sales\"(id BIGINT, amount DECIMAL(18,2), day DATE, note VARCHAR); "
                     "INSERT INTO \"Sales\" VALUES (1, 2.5, '2024-01-01', 'x'), (2, 3, NULL, NULL); "
                     "CREATE TABLE empty(a BOOLEAN); CREATE SCHEMA _results; "
                     "CREATE TABLE _results.r_4 AS SELECT 1 AS one"));
    auto meta = query::table_meta(conn, "Sales");
    ASSERT_TRUE(meta) << meta.error().message;
    EXPECT_EQ(meta->row_count, 2u);
    const nlohmann::ordered_json j = *meta;
    // The middle piece uses the delimiter x because DECIMAL(18,2) followed by a quote contains the
    // two characters that would end a plain raw string.
    EXPECT_EQ(j.dump(), R"({"table":"Sales","row_count":2,"columns":[{"name":"id","sql_type":"BIGINT"},)"
                        R"x({"name":"amount","sql_type":"DECIMAL(18,2)"},{"name":"day","sql_type":"DATE"},)x"
                        R"({"name":"note","sql_type":"VARCHAR"}]})");

    auto empty = query::table_meta(conn, "empty");
    ASSERT_TRUE(empty);
    // A table without rows still reports its columns; a count of zero is not treated as a missing
    // table.
    EXPECT_EQ(empty->row_count, 0u);
    EXPECT_EQ(empty->columns.size(), 1u);

    auto result = query::table_meta(conn, "_results.r_4");
    ASSERT_TRUE(result) << result.error().message;
    // The reported table is the full id with its schema, so a caller can pass it straight back.
    EXPECT_EQ(result->table, "_results.r_4");
    EXPECT_EQ(result->row_count, 1u);

    struct Miss {
        std::string table, message;
    };
    // Lookup is exact: "sales" does not find "Sales", although the engine itself ignores case in
    // names. A missing result gets its own message, without the schema. The explicit lengths, 7
    // and 25, keep the bytes after the NUL, so a lookup that stopped there would wrongly find
    // "Sales".
    const std::vector<Miss> misses = {
        {"sales", "Table 'sales' not found"},
        {"", "Table '' not found"},
        {"_results.r_9", "Result 'r_9' is no longer available (results are cleared when the app restarts)"},
        {std::string("Sales\0x", 7), std::string("Table 'Sales\0x' not found", 25)},
    };
    for (const auto& m : misses) {
        auto r = query::table_meta(conn, m.table);
        ASSERT_FALSE(r) << m.table;
        EXPECT_EQ(r.error().message, m.message);
    }
    // The count alone has no message of its own: the engine's text passes through.
    auto count = query::row_count(conn, "nope");
    ASSERT_FALSE(count);
    EXPECT_NE(count.error().message.find("nope"), std::string::npos);
}

TEST(Query, CollectStringsFailsOnANonTextValue) {
    auto conn = memory();
    auto texts = conn.query("SELECT 'a' UNION ALL SELECT 'b' ORDER BY 1");
    ASSERT_TRUE(texts);
    EXPECT_EQ(query::collect_strings(*texts).value(), (std::vector<std::string>{"a", "b"}));
    // A NULL among texts makes the whole call fail; it is neither skipped nor turned into an empty
    // string.
    auto with_null = conn.query("SELECT * FROM (VALUES ('a'), (NULL)) t(v)");
    ASSERT_TRUE(with_null);
    EXPECT_FALSE(query::collect_strings(*with_null));
    // Numbers are not converted to text, so a query that selects the wrong column shows up as an
    // error.
    auto numbers = conn.query("SELECT 1");
    ASSERT_TRUE(numbers);
    EXPECT_FALSE(query::collect_strings(*numbers));
    // No rows is a success with an empty list, unlike a value of the wrong type.
    auto none = conn.query("SELECT 'a' WHERE false");
    ASSERT_TRUE(none);
    EXPECT_TRUE(query::collect_strings(*none).value().empty());
}

} // namespace
