/*
 * Exercises the database layer against an in-memory engine: binding values, reading typed cells
 * back, bulk appending, streaming, and stopping work from another thread. Results are either held
 * whole and read by column and row, or pulled chunk by chunk until none is left. A stop comes in
 * two forms: an interrupt acts on a running statement only, while a cancel sent between statements
 * is held for the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/database.hpp"
#include "support/memory_database.hpp"

namespace {

using testing_support::memory_connection;

// One setting governs downloading a known extension and the other loading it unasked, so both have
// to be off.
TEST(Db, ExtensionsAreNeverFetched) {
    auto conn = memory_connection();
    auto r = conn.query("SELECT current_setting('autoinstall_known_extensions'), "
                        "current_setting('autoload_known_extensions')");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->boolean(0, 0), false);
    EXPECT_EQ(r->boolean(1, 0), false);
}

TEST(Db, TextIsBoundWithItsLength) {
    auto conn = memory_connection();
    ASSERT_TRUE(conn.execute("CREATE TABLE t(s VARCHAR); INSERT INTO t VALUES ('abc')"));
    // The length is given because a string built from the literal alone would end at the first
    // NUL. If binding cut the value there, it would equal the stored 'abc' and the count would be
    // 1.
    const std::string with_nul("abc\0zzz", 7);
    auto r = conn.query_params("SELECT count(*) FROM t WHERE s = ?", with_nul);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->int64(0, 0), 0);
    auto echo = conn.query_params("SELECT ?::VARCHAR", with_nul);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->text(0, 0), with_nul);
}

TEST(Db, StatementTextWithNulIsRefused) {
    auto conn = memory_connection();
    // The explicit length keeps the NUL and what follows inside the view. Without it the view
    // would be just "SELECT 1", a valid statement.
    auto r = conn.query(std::string_view("SELECT 1\0; DROP TABLE x", 24));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("invalid"), std::string::npos);
}

TEST(Db, CellsReadAcrossChunksAndTypes) {
    auto conn = memory_connection();
    auto r =
        conn.query("SELECT i, i * 0.5 AS d, DATE '2024-01-01' + i::INTEGER AS day, "
                   "CAST(i AS DECIMAL(18,2)) AS amt, CASE WHEN i % 2 = 0 THEN NULL ELSE 'x' || i END AS s "
                   "FROM range(5000) t(i) ORDER BY i");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->row_count(), 5000u);
    EXPECT_GT(r->chunk_count(), 1u);
    // With the engine's standard 2048 rows to a chunk, row 4097 is the second row of the third
    // chunk, so this read has to turn a whole-result row into a chunk and an offset.
    EXPECT_EQ(r->int64(0, 4097), 4097);
    EXPECT_DOUBLE_EQ(*r->real(1, 4097), 2048.5);
    // Row 31 adds 31 days to 1 January 2024, which lands on 1 February.
    EXPECT_EQ(r->text(2, 31), "2024-02-01");
    EXPECT_EQ(r->text(3, 4097), "4097.00");
    // Even rows hold NULL in column s, so 4096 gives nullopt and its neighbour 4097 gives text.
    EXPECT_EQ(r->text(4, 4096), std::nullopt);
    EXPECT_EQ(r->text(4, 4097), "x4097");
    EXPECT_EQ(r->column_name(3), "amt");
}

TEST(Db, AppenderAndStreaming) {
    auto conn = memory_connection();
    ASSERT_TRUE(conn.execute("CREATE TABLE t(s VARCHAR, n BIGINT, ok BOOLEAN)"));
    {
        auto app = db::Appender::create(conn, "main", "t");
        ASSERT_TRUE(app.has_value()) << app.error().message;
        for (int i = 0; i < 10000; ++i) {
            ASSERT_TRUE(app->append(std::string_view("v\0w", 3)));
            ASSERT_TRUE(app->append(static_cast<std::int64_t>(i)));
            // Every third row stores NULL, so the appender has to accept both NULLs and booleans
            // in one column.
            ASSERT_TRUE(i % 3 == 0 ? app->append_null() : app->append(i % 2 == 0));
            ASSERT_TRUE(app->end_row());
        }
        // Closing writes out rows that are still buffered, which can fail, so the result is
        // checked and the table is read only afterwards.
        ASSERT_TRUE(app->close());
    }
    auto stmt = conn.prepare("SELECT s, n FROM t ORDER BY n");
    ASSERT_TRUE(stmt.has_value());
    auto stream = stmt->stream();
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    std::uint64_t rows = 0;
    std::int64_t sum = 0;
    for (;;) {
        // Each call has three outcomes: an error, an empty value at the end of the rows, or a
        // chunk. The error has to be ruled out before the inner value is looked at.
        auto chunk = stream->next();
        ASSERT_TRUE(chunk.has_value()) << chunk.error().message;
        if (!*chunk) {
            break;
        }
        // Row numbers start again at 0 in each chunk, unlike those of a result that is held whole.
        for (std::uint64_t r = 0; r < (*chunk)->size(); ++r) {
            EXPECT_EQ((*chunk)->text_view(0, r), std::string_view("v\0w", 3));
            sum += *(*chunk)->int64(1, r);
        }
        rows += (*chunk)->size();
    }
    EXPECT_EQ(rows, 10000u);
    // The numbers 0 to 9999 add up to 49995000, so a lost or repeated row shows in the sum or in
    // the row count.
    EXPECT_EQ(sum, 9999 * 10000 / 2);
}

TEST(Db, InterruptStopsARunningStatement) {
    auto conn = memory_connection();
    auto handle = conn.interrupt_handle();
    std::atomic<bool> done{false};
    std::thread killer([&] {
        // The interrupt is repeated every 50 ms because one that lands before the query starts is
        // lost, and the query would then run on.
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            handle.interrupt();
        }
    });
    // The join has 10^13 pairs and no sum of two non-negative numbers is -1, so the query cannot
    // finish early by itself.
    auto r =
        conn.query("SELECT count(*) FROM range(10000000000) a, range(1000) b WHERE a.range + b.range = -1");
    done = true;
    killer.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("INTERRUPT"), std::string::npos) << r.error().message;
}

// The engine forgets an interrupt that lands while no statement runs; a cancel is kept for the next
// statement, which it stops, and only for that one.
TEST(Db, ACancelBetweenStatementsStopsTheNextStatement) {
    auto conn = memory_connection();
    const auto handle = conn.interrupt_handle();
    handle.interrupt();
    EXPECT_TRUE(conn.query("SELECT 42").has_value()) << "a plain interrupt is the engine's, gone when idle";

    handle.cancel();
    auto stopped = conn.query("SELECT 42");
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "INTERRUPT Error: Interrupted!");
    EXPECT_TRUE(conn.query("SELECT 42").has_value());

    auto prepared = conn.prepare("SELECT ? + 1");
    ASSERT_TRUE(prepared.has_value());
    // Preparing and binding come before the cancel, so that the cancel meets execute() and no
    // earlier step.
    ASSERT_TRUE(prepared->bind(1, std::int64_t{1}));
    handle.cancel();
    auto run = prepared->execute();
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().message, "INTERRUPT Error: Interrupted!");
    // The bound 1 survives the stopped run, so running again without a new bind gives 1 + 1 = 2.
    auto again = prepared->execute();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->int64(0, 0), 2);

    // A cancel sent while a statement runs stops that statement, not the one after it.
    std::atomic<bool> done{false};
    // One cancel is enough here: if it came before the query started, it would be held and stop
    // the query anyway.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        handle.cancel();
        done = true;
    });
    auto long_one =
        conn.query("SELECT count(*) FROM range(10000000000) a, range(1000) b WHERE a.range + b.range = -1");
    canceller.join();
    ASSERT_FALSE(long_one.has_value());
    EXPECT_NE(long_one.error().message.find("INTERRUPT"), std::string::npos) << long_one.error().message;
    EXPECT_TRUE(conn.query("SELECT 42").has_value());
}

// The database handle goes out of scope with the inner block, so the connection alone must keep
// the engine running. The clone sees table t, which shows that it shares the same in-memory
// engine.
TEST(Db, ConnectionKeepsItsEngineAlive) {
    db::Connection conn;
    {
        auto database = db::Database::open("");
        ASSERT_TRUE(database.has_value());
        conn = *(*database)->connect();
    }
    ASSERT_TRUE(conn.execute("CREATE TABLE t AS SELECT 1 AS x"));
    auto other = conn.clone();
    ASSERT_TRUE(other.has_value());
    auto r = other->query("SELECT x FROM t");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->int64(0, 0), 1);
}

} // namespace

namespace {

// Our reading of each typed cell must spell the value exactly as the engine's own cast does.
TEST(Db, CellTextMatchesTheEnginesCast) {
    auto conn = memory_connection();
    // The values sit where formatting easily goes wrong: a time before 1970 with a single
    // microsecond, a negative decimal whose whole part is 0, and both ends of HUGEINT. The
    // smallest HUGEINT is written as the negated largest minus one, because its positive
    // counterpart is out of range.
    const char* expressions[] = {
        "DATE '2024-02-29'",
        "DATE '0001-01-01'",
        "TIMESTAMP '2023-03-15 12:00:00'",
        "TIMESTAMP '2023-03-15 12:00:00.120'",
        "TIMESTAMP '1899-12-30 00:00:00.000001'",
        "TIME '23:59:59.5'",
        "CAST(-0.5 AS DECIMAL(18,2))",
        "CAST(-12345.678 AS DECIMAL(38,3))",
        "CAST(7 AS DECIMAL(4,1))",
        "CAST(0.05 AS DECIMAL(9,4))",
        "170141183460469231731687303715884105727::HUGEINT",
        "(-170141183460469231731687303715884105727 - 1)::HUGEINT",
        "18446744073709551615::UBIGINT",
        "'6c7ec9d8-0b4f-4d5e-9a43-1f2e3d4c5b6a'::UUID",
        "'00000000-0000-0000-0000-000000000000'::UUID",
        "2048.5::DOUBLE",
        "0.1::DOUBLE",
        "true",
        "-42::TINYINT",
    };
    for (const char* expr : expressions) {
        auto r = conn.query(std::string("SELECT ") + expr + ", CAST(" + expr + " AS VARCHAR)");
        ASSERT_TRUE(r.has_value()) << expr << ": " << r.error().message;
        EXPECT_EQ(r->text(0, 0), r->text(1, 0)) << expr;
    }
}

} // namespace
