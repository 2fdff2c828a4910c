/*
 * Covers each(), which runs a query and hands its result to a visitor chunk by chunk. The visitor
 * answers More, Stop or an error. The read in turn answers true when it got to the end, false when
 * the visitor stopped it, and an error when the engine, the visitor or a cancel ended it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "analytics/plan/engine.hpp"
#include "analytics/run/cancel.hpp"
#include "analytics/run/chunk_stream.hpp"

namespace {

using analytics::commands::chunk_stream::each;
using analytics::commands::chunk_stream::Step;
using analytics::error::CommandError;

// Sums the first column of `sql`'s chunks (BIGINT), stopping once `stop_after` rows have been seen.
struct Summer {
    std::uint64_t rows = 0;
    std::uint64_t chunks = 0;
    std::int64_t sum = 0;
    // The largest value by default, so a Summer reads to the end unless a test sets a limit.
    std::uint64_t stop_after = ~std::uint64_t{0};

    analytics::commands::planner::Planned<Step> operator()(const db::Chunk& chunk) {
        ++chunks;
        // The vector is read as raw 64-bit integers without looking at its NULL mask, so the first
        // column must be BIGINT and free of NULLs, as the output of range() is.
        const auto* values = static_cast<const std::int64_t*>(
            duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk.raw(), 0)));
        for (std::uint64_t row = 0; row < chunk.size(); ++row) {
            sum += values[row];
        }
        rows += chunk.size();
        // Tested after the whole chunk is summed, so rows can end up well above stop_after.
        return rows >= stop_after ? Step::Stop : Step::More;
    }
};

TEST(ChunkStream, VisitsEveryRowInOrderOrStopsWhereTheVisitAsks) {
    analytics::testing::Engine engine;
    const std::string sql = "SELECT range FROM range(100000)";
    Summer all;
    // std::ref makes the counts land in this object, which the checks below read.
    auto read = each(engine.conn, sql, std::ref(all));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_TRUE(*read);
    EXPECT_EQ(all.rows, 100000u);
    // 0 + 1 + ... + 99999 = 4999950000, too large for 32 bits, hence the 64-bit first operand.
    EXPECT_EQ(all.sum, std::int64_t{99999} * 100000 / 2);
    EXPECT_GT(all.chunks, 1u);

    // Any non-empty chunk reaches a limit of 1, so the visit stops after the first one.
    Summer some{.stop_after = 1};
    auto stopped = each(engine.conn, sql, std::ref(some));
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(*stopped);
    EXPECT_EQ(some.chunks, 1u);

    Summer none;
    auto empty = each(engine.conn, "SELECT range FROM range(0)", std::ref(none));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(*empty);
    EXPECT_EQ(none.chunks, 0u);
}

TEST(ChunkStream, FailuresOfTheEngineAndOfTheVisitEndTheRead) {
    analytics::testing::Engine engine;
    Summer unused;
    auto bad = each(engine.conn, "SELECT no_such_column FROM range(3)", std::ref(unused));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("no_such_column"), std::string::npos);

    // A cast that fails only on a late row fails while streaming, after earlier chunks were seen.
    auto late =
        each(engine.conn,
             "SELECT CAST(CASE WHEN range < 90000 THEN CAST(range AS VARCHAR) ELSE 'x' END AS BIGINT) "
             "FROM range(100000)",
             [&](const db::Chunk&) -> analytics::commands::planner::Planned<Step> { return Step::More; });
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().to_string().find("'x'"), std::string::npos);

    std::uint64_t visits = 0;
    auto refused = each(engine.conn, "SELECT range FROM range(100000)",
                        [&](const db::Chunk&) -> analytics::commands::planner::Planned<Step> {
                            ++visits;
                            return std::unexpected(CommandError::general("refused"));
                        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CommandError::general("refused"));
    EXPECT_EQ(visits, 1u);
}

TEST(ChunkStream, ACancelSetDuringTheReadStopsItBeforeTheNextChunk) {
    analytics::testing::Engine engine;
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t visits = 0;
    auto read = analytics::cancel::with_flag(flag, [&] {
        return each(engine.conn, "SELECT range FROM range(1000000)",
                    [&](const db::Chunk&) -> analytics::commands::planner::Planned<Step> {
                        ++visits;
                        // The visitor still asks for More, so only the cancel can end the read;
                        // one visit shows that it was noticed before a second chunk was handed
                        // over.
                        flag->store(true);
                        return Step::More;
                    });
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), CommandError("Command cancelled", 0, 0));
    EXPECT_EQ(visits, 1u);
}

} // namespace
