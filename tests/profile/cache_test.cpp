/*
 * Tests the table "_meta".profiles, where finished profiles are kept as JSON text. SetUp gives
 * each test a connection of its own; the tests write through ensure and store, then check the
 * result through cached and with plain SQL on the same connection.
 */
#include <gtest/gtest.h>

#include "profile/profile.hpp"

namespace {

using namespace profile;

class ProfileCache : public ::testing::Test {
  protected:
    void SetUp() override {
        auto database = db::Database::open("");
        ASSERT_TRUE(database.has_value());
        conn = *(*database)->connect();
    }
    std::uint64_t rows_in_cache() {
        // A failed query gives 0 too, so the zero expected after ensure means something only
        // together with the asserts before it.
        auto r = conn.query("SELECT count(*) FROM \"_meta\".profiles");
        return r ? static_cast<std::uint64_t>(r->int64(0, 0).value_or(0)) : 0;
    }
    db::Connection conn;
};

TableProfile named(std::string table, std::uint64_t at) {
    TableProfile p;
    p.table = std::move(table);
    p.generated_at = at;
    p.columns.push_back({"flag", BooleanStats{1, 2, 3}});
    return p;
}

TEST_F(ProfileCache, EnsureIsRepeatableAndKeepsOtherMetaTables) {
    ASSERT_TRUE(conn.execute("CREATE SCHEMA \"_meta\"; CREATE TABLE \"_meta\".tables(id VARCHAR); "
                             "INSERT INTO \"_meta\".tables VALUES ('x')"));
    ASSERT_TRUE(ensure(conn).has_value());
    ASSERT_TRUE(ensure(conn).has_value());
    auto kept = conn.query("SELECT count(*) FROM \"_meta\".tables");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->int64(0, 0), 1);
    EXPECT_EQ(rows_in_cache(), 0u);
}

TEST_F(ProfileCache, OneRowPerKeyFoundOnlyByKeyAndSignature) {
    const std::string key = "name:it's \"odd\"";
    ASSERT_TRUE(store(conn, key, "1|a:INTEGER", named("t", 10)).has_value());
    // Same key, new signature: this row takes the place of the first, so the count stays 1 and
    // generated_at ends at 20.
    ASSERT_TRUE(store(conn, key, "2|a:INTEGER", named("t", 20)).has_value());
    EXPECT_EQ(rows_in_cache(), 1u);

    auto found = cached(conn, key, "2|a:INTEGER");
    ASSERT_TRUE(found.has_value());
    // The outer result says that the lookup ran, the inner one whether a row matched; a miss is a
    // success with nothing inside.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, to_json_text(named("t", 20)));
    EXPECT_FALSE(cached(conn, key, "1|a:INTEGER")->has_value());
    EXPECT_FALSE(cached(conn, "name:other", "2|a:INTEGER")->has_value());

    auto at = conn.query("SELECT generated_at FROM \"_meta\".profiles");
    EXPECT_EQ(at->int64(0, 0), 20);
}

} // namespace
