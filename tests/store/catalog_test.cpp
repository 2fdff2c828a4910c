/*
 * Checks the catalogue that keeps ids, descriptions, tags and origins of tables in _meta.tables
 * beside the tables themselves. The fixture gives each test its own connection and small helpers;
 * tests change tables by plain SQL or through the catalog functions, then compare what table_info,
 * list and resolve report with the stored rows. Failure cases check that a row or rename is rolled
 * back whole. A last test lets several threads create the bookkeeping tables at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "db/database.hpp"
#include "store/catalog.hpp"
#include "store/scripts.hpp"

namespace {

class CatalogTest : public ::testing::Test {
  protected:
    // A fixture object is built anew for each test, so the tests can reuse table names. The handle
    // from open() is a temporary, so the tests rely on the connection to keep the engine alive.
    db::Connection conn = db::Database::open("").value()->connect().value();

    void sql(const std::string& text) { ASSERT_TRUE(conn.execute(text)) << text; }
    // Returns a value, so it can only use a non-fatal check. After a failure the test goes on with
    // an empty TableInfo.
    TableInfo info(const std::string& table) {
        auto r = catalog::table_info(conn, table);
        EXPECT_TRUE(r) << table << ": " << (r ? "" : r.error().message);
        return r.value_or(TableInfo{});
    }
    // Folds success and failure into one string, so a table of cases can list both kinds of
    // outcome.
    std::string error_of_update(const std::string& table, TableUpdate update) {
        auto r = catalog::update(conn, table, update);
        return r ? "updated " + r->name : r.error().message;
    }
    // Reads the first cell. A null gives -1, which no count(*) can return.
    std::int64_t count(const std::string& query) {
        return conn.query(query).value().int64(0, 0).value_or(-1);
    }
};

TEST_F(CatalogTest, EnsureCreatesAndMigratesOlderCatalogues) {
    // Builds a catalogue in an older shape, without an id column, holding two rows that need one.
    sql("CREATE SCHEMA _meta; CREATE TABLE _meta.tables (name VARCHAR PRIMARY KEY, description VARCHAR, "
        "tags VARCHAR, original_name VARCHAR, source_kind VARCHAR, source_file VARCHAR, source_table "
        "VARCHAR, "
        "command VARCHAR, created_at BIGINT, updated_at BIGINT); "
        "INSERT INTO _meta.tables (name, source_kind) VALUES ('a', 'import'), ('b', 'rows')");
    ASSERT_TRUE(catalog::ensure(conn));
    // The second call finds everything in place and must succeed as well, since ensure can run
    // again on the same database.
    ASSERT_TRUE(catalog::ensure(conn));
    auto ids = conn.query("SELECT id FROM _meta.tables");
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->row_count(), 2u);
    // 36 characters is the length of a UUID in text form. The ids must also differ, so the
    // migration cannot give one default value to all rows.
    EXPECT_EQ(ids->text(0, 0)->size(), 36u);
    EXPECT_NE(ids->text(0, 0), ids->text(0, 1));
}

TEST_F(CatalogTest, RecordReplacesTheRowWhole) {
    sql("CREATE TABLE \"Sales\"(x INTEGER)");
    ASSERT_TRUE(catalog::record(
        conn, "Sales", CatalogRecord{"import", "/in/sales.csv", std::nullopt, std::nullopt, "Sales", "  "}));
    TableInfo first = info("Sales");
    EXPECT_EQ(first.source.kind, "import");
    EXPECT_EQ(first.source.file, "/in/sales.csv");
    EXPECT_FALSE(first.original_name); // equal to the name
    EXPECT_FALSE(first.description);   // blanks only
    // Adds a tag only so that the next record() has something to lose.
    ASSERT_TRUE(catalog::update(conn, "Sales",
                                TableUpdate{std::nullopt, std::nullopt, std::vector<std::string>{"q3"}}));

    ASSERT_TRUE(catalog::record(
        conn, "SALES", CatalogRecord{"command", std::nullopt, "Ledger", "SORT ON x", "sales", " d "}));
    TableInfo second = info("Sales");
    // Recording under "SALES" must find the row of "Sales", whatever the letter case, and put a
    // new one in its place: new id, no tags, equal times and still a single row.
    EXPECT_NE(second.id, first.id);
    EXPECT_TRUE(second.tags.empty());
    EXPECT_EQ(second.original_name, "sales"); // differs in letter case only: kept
    EXPECT_EQ(second.description, "d");
    EXPECT_EQ(second.source.table, "Ledger");
    EXPECT_EQ(second.created_at, second.updated_at);
    EXPECT_EQ(count("SELECT count(*) FROM _meta.tables"), 1);
    EXPECT_EQ(catalog::resolve(conn, first.id).value(), first.id); // the old id no longer resolves
    EXPECT_EQ(catalog::resolve(conn, second.id).value(), "SALES"); // the name as the catalogue holds it
}

TEST_F(CatalogTest, AFailedRecordKeepsTheOldRow) {
    sql("CREATE TABLE t(x INTEGER)");
    const TableInfo before = info("t");
    // Text that is not UTF-8 cannot be bound, so the insert fails after the delete ran.
    auto r = catalog::record(conn, "t", CatalogRecord{"import", std::string("\xFF\xFE", 2)});
    ASSERT_FALSE(r);
    // A successful record() gives the row a new id, so the unchanged id shows that the delete was
    // undone together with the failed insert.
    EXPECT_EQ(info("t").id, before.id);
}

TEST_F(CatalogTest, ResolveAndTableInfo) {
    sql("CREATE TABLE \"Sales\"(id BIGINT, amount DOUBLE); INSERT INTO \"Sales\" VALUES (1, 2.5)");
    // A name in _results is returned as it stands, and the next check shows that this did not even
    // create the _meta schema.
    EXPECT_EQ(catalog::resolve(conn, "_results.r_5").value(), "_results.r_5");
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_schemas() WHERE schema_name = '_meta'"), 0);
    EXPECT_EQ(catalog::resolve(conn, "whatever").value(), "whatever");

    // The table was made by plain SQL, so there is no recorded origin and its kind is "unknown".
    // The lookup ignores letter case but reports the name as the table spells it.
    const TableInfo sales = info("sales");
    EXPECT_EQ(sales.name, "Sales");
    EXPECT_EQ(sales.row_count, 1u);
    EXPECT_EQ(sales.source.kind, "unknown");
    EXPECT_EQ(info(sales.id).name, "Sales");
    // ordered_json keeps keys in the order they were written, so the dump can be compared as text
    // and the key order is part of what is tested.
    const nlohmann::ordered_json j = sales;
    EXPECT_EQ(
        j.dump(),
        R"({"id":")" + sales.id +
            R"(","name":"Sales","row_count":1,"columns":[{"name":"id",)"
            R"("sql_type":"BIGINT"},{"name":"amount","sql_type":"DOUBLE"}],"description":null,"tags":[],)"
            R"("original_name":null,"source":{"kind":"unknown","file":null,"table":null,"command":null,"group_column":null},)"
            R"("created_at":)" +
            std::to_string(*sales.created_at) + R"(,"updated_at":)" + std::to_string(*sales.updated_at) +
            "}");

    // No such result table exists here, yet the message speaks of a session result: the prefix is
    // judged before any lookup.
    EXPECT_EQ(catalog::table_info(conn, "_results.r_5").error().message,
              "'_results.r_5' is a session result, not a table");
    EXPECT_EQ(catalog::table_info(conn, "nope").error().message, "Table 'nope' not found");
}

TEST_F(CatalogTest, ListFollowsTablesMadeBehindItsBack) {
    sql("CREATE TABLE beta(x INTEGER); CREATE TABLE \"Alpha\"(x INTEGER)");
    auto first = catalog::list(conn);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->size(), 2u);
    // beta was created first, so Alpha in front shows that the list is sorted by name.
    EXPECT_EQ((*first)[0].name, "Alpha");
    EXPECT_EQ((*first)[0].source.kind, "unknown");
    EXPECT_FALSE((*first)[0].source.file);

    // Changes the tables without telling the catalogue. The next list() has to drop the row of
    // beta and add one for gamma, which the two counts at the end confirm.
    sql("DROP TABLE beta; CREATE TABLE gamma(x INTEGER)");
    auto second = catalog::list(conn);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ((*second)[0].id, (*first)[0].id); // ids are stable across listings
    EXPECT_EQ((*second)[1].name, "gamma");
    EXPECT_EQ(count("SELECT count(*) FROM _meta.tables WHERE name = 'beta'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM _meta.tables"), 2);
}

TEST_F(CatalogTest, TagsAreTrimmedAndDeduplicatedAndEveryUpdateTouchesTheTime) {
    sql("CREATE TABLE t(x INTEGER)");
    ASSERT_TRUE(catalog::update(conn, "t", TableUpdate{std::nullopt, "  about  ", std::nullopt}));
    const TableInfo before = info("t");
    // Lets the clock move on, because the comparisons of updated_at below are strict.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto tagged = catalog::update(
        conn, "t", TableUpdate{std::nullopt, std::nullopt, std::vector<std::string>{" a ", "A", "", " b"}});
    ASSERT_TRUE(tagged) << tagged.error().message;
    // " a " is trimmed to "a", "A" is dropped as a repeat regardless of case, the empty tag is
    // dropped, and " b" becomes "b". The first spelling wins.
    EXPECT_EQ(tagged->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tagged->description, "about");
    EXPECT_EQ(tagged->name, "t");
    EXPECT_EQ(conn.query("SELECT tags FROM _meta.tables").value().text(0, 0), R"(["a","b"])");
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // An update with no fields set changes no value but still moves the time forward.
    auto untouched = catalog::update(conn, "t", TableUpdate{});
    ASSERT_TRUE(untouched);
    EXPECT_GT(*untouched->updated_at, *tagged->updated_at);
    EXPECT_GT(*tagged->updated_at, *before.updated_at);
    EXPECT_EQ(untouched->id, before.id);
    // Blanks and an empty list clear a field, whereas an unset optional leaves it alone.
    auto cleared = catalog::update(conn, "t", TableUpdate{std::nullopt, "   ", std::vector<std::string>{}});
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->description);
    EXPECT_TRUE(cleared->tags.empty());

    // Stored text that is not a JSON array of strings reads as no tags and does not fail the
    // lookup. One wrong element is enough: ["a", 1] does not keep "a".
    for (const std::string bad : {"not json", "[\"a\", 1]", "{\"a\": 1}"}) {
        ASSERT_TRUE(conn.query_params("UPDATE _meta.tables SET tags = ?", bad));
        EXPECT_TRUE(info("t").tags.empty()) << bad;
    }
}

TEST_F(CatalogTest, Renames) {
    sql("CREATE TABLE \"Sales\"(x INTEGER); CREATE TABLE other(x INTEGER)");
    // Holds the id rather than the name, so the same reference works through the whole chain of
    // renames.
    const std::string id = info("Sales").id;
    // The cases run in order on one table, each starting from the name the last successful one
    // left. Names are trimmed before the checks, so " " counts as empty and " OTHER " collides
    // with other, ignoring case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" ", "Table name cannot be empty"},
        {"_tmp", "Table names starting with _ are reserved"},
        {" OTHER ", "A table named 'OTHER' already exists in this folder"},
        {"Sales", "updated Sales"},
        {"SALES", "updated SALES"}, // a change of letter case only skips the existence check
        {" Ledger ", "updated Ledger"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(error_of_update(id, TableUpdate{name, std::nullopt, std::nullopt}), expected) << name;
    }
    EXPECT_EQ(info(id).name, "Ledger");
    EXPECT_EQ(count("SELECT count(*) FROM _meta.tables WHERE name = 'Ledger'"), 1);
}

TEST_F(CatalogTest, AFailedUpdateChangesNothing) {
    sql("CREATE TABLE \"Sales\"(x INTEGER)");
    ASSERT_TRUE(
        catalog::update(conn, "Sales", TableUpdate{std::nullopt, "kept", std::vector<std::string>{"t1"}}));
    // The rename succeeds, then the description cannot be bound: the rename must be undone too.
    auto r = catalog::update(conn, "Sales", TableUpdate{"Renamed", std::string("\xFF", 1), std::nullopt});
    ASSERT_FALSE(r);
    const TableInfo after = info("Sales");
    EXPECT_EQ(after.name, "Sales");
    EXPECT_EQ(after.description, "kept");
    EXPECT_EQ(after.tags, std::vector<std::string>{"t1"});
    // The table itself must be back under its old name, not just the catalogue row.
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.tables WHERE table_name = 'Renamed'"), 0);
}

TEST_F(CatalogTest, Delete) {
    sql("CREATE TABLE t(x INTEGER); CREATE SCHEMA _results; CREATE TABLE _results.r_2(x INTEGER)");
    const std::string id = info("t").id;
    ASSERT_TRUE(catalog::delete_table(conn, id));
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.tables WHERE table_name = 't'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM _meta.tables"), 0);
    // A session result cannot be deleted through the catalogue, even though the table exists.
    EXPECT_EQ(catalog::delete_table(conn, "_results.r_2").error().message,
              "'_results.r_2' is a session result, not a table");
    // A count of 0 means the empty table is still there; the query would fail if it had been
    // dropped.
    EXPECT_EQ(count("SELECT count(*) FROM _results.r_2"), 0);
    EXPECT_EQ(catalog::delete_table(conn, "t").error().message, "Table 't' not found");
}

} // namespace

namespace {

// Several commands reaching a new folder at once each create its bookkeeping tables; every one of
// them must succeed, not lose a transaction conflict to another.
TEST(CatalogBookkeeping, ParallelFirstUsesAllSucceed) {
    // First use happens once per database, so each round opens a new one to give the threads
    // another chance to collide.
    for (int round = 0; round < 5; ++round) {
        auto database = db::Database::open("").value();
        std::vector<db::Connection> conns;
        for (int i = 0; i < 8; ++i) {
            conns.push_back(database->connect().value());
        }
        // Sized before the threads start, so each writes to its own element and no lock is needed.
        std::vector<std::string> failures(conns.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            // Even threads set up the catalogue and odd ones the scripts, four of each.
            threads.emplace_back([&, i] {
                auto r = i % 2 == 0 ? catalog::ensure(conns[i]) : scripts::ensure(conns[i]);
                if (!r) {
                    failures[i] = r.error().message;
                }
            });
        }
        // All threads must end before the messages are read and before the connections they refer
        // to go away.
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& f : failures) {
            EXPECT_EQ(f, "");
        }
    }
}

} // namespace
