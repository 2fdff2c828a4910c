/*
 * Profiles a small table through the table_profile command and checks both the reply and the row
 * it leaves in "_meta".profiles. The tests call the command as a client would, then read the cache
 * over a separate SQL connection, so what is served and what is stored can be compared. A cached
 * profile is reused while the table keeps its shape, so the tests change values, rows or the
 * stored body between calls to show which of these leads to a new profile. Later steps build on
 * the cache left by earlier ones.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/logging.hpp"
#include "ipc/folder_fixture.hpp"
#include "store/catalog.hpp"

namespace {

// Holds a table with one column of each profiled kind: numeric, text, date and boolean. The third
// row is NULL in all but the text column, so null counts can be told from value counts.
class ProfileCommands : public export_test::FolderCommands {
  protected:
    void SetUp() override {
        FolderCommands::SetUp();
        sql("CREATE TABLE mixed(amount DOUBLE, memo VARCHAR, posted DATE, flag BOOLEAN);"
            "INSERT INTO mixed VALUES (1.5, 'a', '2024-01-15', true), (2.5, 'a', '2024-03-01', false), "
            "(NULL, 'b', NULL, NULL)");
    }
    testing_support::CallReply profile(const std::string& table, const std::string& more = "") {
        return h.call("table_profile", args(table, more));
    }
    // The keys come back sorted, so tests can compare the whole list. A failed query gives an
    // empty list, the same answer as an empty cache.
    std::vector<std::string> cached_keys() {
        std::vector<std::string> keys;
        auto r = conn.query("SELECT key FROM \"_meta\".profiles ORDER BY key");
        if (r) {
            for (std::uint64_t i = 0; i < r->row_count(); ++i) {
                keys.push_back(*r->text(0, i));
            }
        }
        return keys;
    }
    // ordered_json keeps insertion order, so comparing this list checks the order of the fields as
    // well as their names.
    static std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.push_back(it.key());
        }
        return keys;
    }
};

TEST_F(ProfileCommands, RecordShapesPerColumnKind) {
    const auto r = profile("mixed");
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(keys_of(r.value), (std::vector<std::string>{"table", "generated_at", "row_count", "columns"}));
    EXPECT_EQ(r.value["table"], "mixed");
    EXPECT_EQ(r.value["row_count"], 3);
    const auto& c = r.value["columns"];
    EXPECT_EQ(keys_of(c[0]), (std::vector<std::string>{"column", "kind", "count", "null_count", "mean",
                                                       "median", "min", "max", "std_dev", "sum", "zero_count",
                                                       "negative_count", "histogram"}));
    EXPECT_EQ(c[0]["kind"], "numeric");
    // The histogram has 20 bins even though amount holds two values.
    EXPECT_EQ(c[0]["histogram"].size(), 20u);
    EXPECT_EQ(keys_of(c[1]), (std::vector<std::string>{"column", "kind", "count", "null_count",
                                                       "distinct_count", "top_values"}));
    // Two of the three memos are 'a': 2 / 3 gives 66.67 percent after rounding to two decimals.
    EXPECT_EQ(c[1]["top_values"].dump(),
              R"([{"value":"a","count":2,"pct":66.67},{"value":"b","count":1,"pct":33.33}])");
    EXPECT_EQ(keys_of(c[2]),
              (std::vector<std::string>{"column", "kind", "count", "null_count", "min", "max", "by_month"}));
    // February has no dates and gets no entry, and the NULL date is counted under no month.
    EXPECT_EQ(c[2]["by_month"].dump(), R"([{"month":"2024-01","count":1},{"month":"2024-03","count":1}])");
    EXPECT_EQ(c[3].dump(),
              R"({"column":"flag","kind":"boolean","true_count":1,"false_count":1,"null_count":1})");
}

TEST_F(ProfileCommands, CachedUntilTheShapeChangesOrARefresh) {
    const auto first = profile("mixed");
    ASSERT_TRUE(first.ok) << first.error();
    // Keyed by name until the catalogue knows the table.
    EXPECT_EQ(cached_keys(), std::vector<std::string>{"name:mixed"});
    auto body = conn.query("SELECT body, generated_at FROM \"_meta\".profiles");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body->text(0, 0), first.value.dump());
    EXPECT_EQ(body->int64(1, 0), first.value["generated_at"].get<std::int64_t>());

    // Time must pass before the next profile, because generated_at is compared with a strict
    // greater-than below.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    sql("UPDATE mixed SET amount = 100 WHERE amount = 1.5");
    // A null refresh counts as no refresh, so the cached profile is still the answer.
    const auto same = profile("mixed", R"("refresh":null)");
    EXPECT_EQ(same.value, first.value); // values changed, shape did not: the old profile serves

    const auto refreshed = profile("mixed", R"("refresh":true)");
    EXPECT_GT(refreshed.value["generated_at"], first.value["generated_at"]);
    EXPECT_EQ(refreshed.value["columns"][0]["max"], 100.0);
    // The refreshed profile took the place of the cached one: a plain call now returns it.
    EXPECT_EQ(profile("mixed").value, refreshed.value);

    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // A fourth row changes the shape, so the next plain call computes a new profile without being
    // asked to refresh.
    sql("INSERT INTO mixed VALUES (7, 'c', NULL, NULL)");
    const auto grown = profile("mixed");
    EXPECT_EQ(grown.value["row_count"], 4);
    EXPECT_GT(grown.value["generated_at"], refreshed.value["generated_at"]);
    // The new profile overwrote the row under the same key instead of adding a second one.
    EXPECT_EQ(cached_keys(), std::vector<std::string>{"name:mixed"});
}

TEST_F(ProfileCommands, CatalogueIdsNamesAndSessionResults) {
    // Asking for the table's info gives it a catalogue id. No profile has been made yet in this
    // test, so the key found below can come only from the call by id.
    auto info = catalog::table_info(conn, "mixed");
    ASSERT_TRUE(info.has_value());
    const auto by_id = profile(info->id);
    ASSERT_TRUE(by_id.ok) << by_id.error();
    EXPECT_EQ(by_id.value["table"], "mixed");
    EXPECT_EQ(cached_keys(), std::vector<std::string>{info->id});
    // Names are matched with their case: 'Mixed' does not find mixed.
    EXPECT_EQ(profile("Mixed").error(), "Table 'Mixed' not found");

    sql("CREATE SCHEMA IF NOT EXISTS _results; CREATE TABLE _results.r_7 AS SELECT 1 AS n");
    const auto result = profile("_results.r_7");
    ASSERT_TRUE(result.ok) << result.error();
    EXPECT_EQ(result.value["table"], "_results.r_7");
    // A session result is profiled but never cached, so the key list is the same as before the
    // call.
    EXPECT_EQ(cached_keys(), std::vector<std::string>{info->id});
    sql("DROP TABLE _results.r_7");
    EXPECT_EQ(profile("_results.r_7").error(),
              "Result 'r_7' is no longer available (results are cleared when the app restarts)");
}

TEST_F(ProfileCommands, DamagedBodyIsRecomputedAndAFailedStoreOnlyWarns) {
    ASSERT_TRUE(profile("mixed").ok);
    // The body becomes JSON that breaks off after the first key. The row count and columns stay as
    // they were, so the unreadable body is the reason for computing again.
    sql("UPDATE \"_meta\".profiles SET body = '{\"table\":'");
    const auto again = profile("mixed");
    ASSERT_TRUE(again.ok) << again.error();
    auto body = conn.query("SELECT body FROM \"_meta\".profiles");
    // The recomputed profile was also written back over the damaged one.
    EXPECT_EQ(*body->text(0, 0), again.value.dump());

    std::vector<std::string> warnings;
    logging::set_sink([&](std::string_view target, std::string_view message) {
        warnings.push_back(std::string(target) + ": " + std::string(message));
    });
    // The replacement table has no body column and an integer key, so storing a profile in it must
    // fail while computing one still works.
    sql("DROP TABLE \"_meta\".profiles; CREATE TABLE \"_meta\".profiles(key INTEGER)");
    const auto uncached = profile("mixed", R"("refresh":true)");
    // The sink refers to the local warnings vector, so it is removed before any assertion can
    // leave the test and destroy that vector.
    logging::set_sink({});
    ASSERT_TRUE(uncached.ok) << uncached.error();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("profile: could not cache profile of 'mixed': ")) << warnings[0];
}

// The profile statements group and order by position: columns named like the statements' own
// aliases must not take their place.
TEST_F(ProfileCommands, ColumnsNamedLikeTheStatementsAliases) {
    // Four rows make the percentages simple, and two February dates show whether dates are grouped
    // by month.
    sql("CREATE TABLE aliased(b DOUBLE, v VARCHAR, p DATE, n INTEGER);"
        "INSERT INTO aliased VALUES (1, 'x', '2024-01-15', 7), (2, 'x', '2024-02-01', 7), "
        "(3, 'y', '2024-02-20', 8), (4, 'z', NULL, NULL)");
    const auto r = profile("aliased");
    ASSERT_TRUE(r.ok) << r.error();
    const auto& c = r.value["columns"];
    // The percentiles are interpolated: 1 + 0.01 * 3 = 1.03 and 1 + 0.99 * 3 = 3.97. The values 1
    // and 4 lie outside and land in no bin.
    std::uint64_t binned = 0;
    for (const auto& bin : c[0]["histogram"]) {
        binned += bin["count"].get<std::uint64_t>();
    }
    // Between the 1st (1.03) and 99th (3.97) percentile only 2 and 3 fall.
    EXPECT_EQ(binned, 2u);
    // x has 2 of 4 rows, or 50 percent; y and z tie at one row and are listed in value order.
    EXPECT_EQ(c[1]["top_values"].dump(),
              R"([{"value":"x","count":2,"pct":50.0},{"value":"y","count":1,"pct":25.0},)"
              R"({"value":"z","count":1,"pct":25.0}])");
    // Grouping by the column p itself would list 2024-02 twice with a count of one each.
    EXPECT_EQ(c[2]["by_month"].dump(), R"([{"month":"2024-01","count":1},{"month":"2024-02","count":2}])");
    EXPECT_EQ(c[3]["kind"], "numeric");
}

} // namespace
