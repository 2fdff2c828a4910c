/*
 * Tests the two pieces that control running work: a registry that cancels operations by id, and a
 * fixed number of run slots that callers may have to wait for. Starting an operation or acquiring
 * a slot yields either a guard or an error, and the registration or slot lasts as long as the
 * guard. Cancels are also remembered for a time, so one that arrives before its operation still
 * stops it. The registry tests move a clock by hand to reach the expiry exactly, while the waiting
 * tests use real threads and promises to fix the order of events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ipc/operations.hpp"
#include "support/memory_database.hpp"

namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct FakeClock {
    // Shared with the function that clock() returns, so advancing here also moves the time seen by
    // an Operations object that already holds that function.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
    Operations::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::steady_clock::duration d) const { *now += d; }
};

using testing_support::memory_connection;

TEST(Operations, CancelBeforeStartWinsForSixHundredSeconds) {
    FakeClock clock;
    Operations ops(clock.clock());
    EXPECT_FALSE(ops.cancel("op-1")); // nothing runs yet: false, but remembered
    auto refused = ops.start(std::string("op-1"), db::InterruptHandle());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Cancelled");

    clock.advance(599s);
    // The refusal above did not use up the record: the id stays blocked however often it is tried
    // before the record expires.
    EXPECT_FALSE(ops.start(std::string("op-1"), db::InterruptHandle()));
    // The record is now exactly 600 s old, and that already counts as expired.
    clock.advance(1s);
    auto started = ops.start(std::string("op-1"), db::InterruptHandle());
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->cancelled());
    EXPECT_EQ(ops.cancel_record_count(), 0u); // the start pruned the old record
}

TEST(Operations, CancelDuringInterruptsTheRunningStatement) {
    Operations ops;
    auto conn = memory_connection();
    auto guard = ops.start(std::string("grid-7"), conn);
    ASSERT_TRUE(guard);
    const CancelFlag flag = guard->flag();

    std::atomic<bool> done{false};
    auto running = std::async(std::launch::async, [&] {
        // This walks 10^13 pairs, and no sum of two non-negative numbers is -1, so the statement
        // will not end within the test unless it is interrupted.
        auto r = conn.query(
            "SELECT count(*) FROM range(10000000000) a, range(1000) b WHERE a.range + b.range = -1");
        done = true;
        return r;
    });
    // An interrupt reaches only a statement that already runs, so keep asking until it ends.
    while (!done) {
        // This answers true even if the statement has ended since the loop's check, because the
        // guard still keeps the id registered.
        EXPECT_TRUE(ops.cancel("grid-7"));
        std::this_thread::sleep_for(20ms);
    }
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("INTERRUPT"), std::string::npos) << r.error().message;
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(ops.running_count(), 1u); // registered until the guard goes
    // Assigning an error destroys the guard held in the expected value, which ends the
    // registration. The tests below use the same step to end an operation or give back a slot at a
    // chosen moment.
    guard = std::unexpected(Error{"dropped"});
    EXPECT_EQ(ops.running_count(), 0u);
}

TEST(Operations, CancelAfterTheEndAnswersFalseAndBlocksTheId) {
    Operations ops;
    { auto guard = ops.start(std::string("q"), db::InterruptHandle()); }
    // The guard went with its block, so nothing is running under the id. The cancel is recorded
    // all the same, as the registry treats a late cancel like one that came early.
    EXPECT_FALSE(ops.cancel("q"));
    EXPECT_EQ(ops.start(std::string("q"), db::InterruptHandle()).error().message, "Cancelled");
}

TEST(Operations, TwoCancelsOfARunningOperationBothAnswerTrue) {
    FakeClock clock;
    Operations ops(clock.clock());
    auto guard = ops.start(std::string("q"), db::InterruptHandle());
    ASSERT_TRUE(guard);
    EXPECT_TRUE(ops.cancel("q"));
    clock.advance(300s);
    EXPECT_TRUE(ops.cancel("q"));
    // The record holds the second cancel's time: 599 s after it the id is still blocked.
    guard = std::unexpected(Error{"dropped"});
    // This is 899 s after the first cancel, so a record that kept the first time would have
    // expired 299 s ago and the start would succeed.
    clock.advance(599s);
    EXPECT_FALSE(ops.start(std::string("q"), db::InterruptHandle()));
}

// An operation started without an id still gets a working guard, but it has no entry, so no cancel
// can reach it.
TEST(Operations, WithoutAnIdNothingIsRegisteredOrCancellable) {
    Operations ops;
    EXPECT_FALSE(ops.cancel(""));
    auto guard = ops.start(std::nullopt, db::InterruptHandle());
    ASSERT_TRUE(guard);
    EXPECT_EQ(ops.running_count(), 0u);
    EXPECT_FALSE(guard->cancelled());
}

// Two operations may share an id. If a guard removed its entry by id alone, the end of the first
// would unregister the second and leave it running with no way to cancel it.
TEST(Operations, AGuardRemovesOnlyItsOwnEntry) {
    Operations ops;
    auto first = ops.start(std::string("same"), db::InterruptHandle());
    auto second = ops.start(std::string("same"), db::InterruptHandle());
    ASSERT_TRUE(first && second);
    const CancelFlag second_flag = second->flag();
    first = std::unexpected(Error{"dropped"}); // the first operation ends while the second runs
    EXPECT_EQ(ops.running_count(), 1u);
    EXPECT_TRUE(ops.cancel("same"));
    EXPECT_TRUE(second_flag->load());
}

TEST(Operations, CancelRecordsArePrunedWhenCancelsArrive) {
    FakeClock clock;
    Operations ops(clock.clock());
    for (int i = 0; i < 1000; ++i) {
        ops.cancel("op-" + std::to_string(i));
    }
    EXPECT_EQ(ops.cancel_record_count(), 1000u);
    clock.advance(600s);
    // Nothing was started in between, so this cancel itself must drop the 1000 expired records
    // before adding its own. Without that, ids that never start would pile up.
    ops.cancel("later");
    EXPECT_EQ(ops.cancel_record_count(), 1u);
}

TEST(RunSlots, CountComesFromTheEnvironmentText) {
    // Blanks around the number and a leading plus are accepted. Anything that is not a whole
    // number of at least 1 gives the default of 2, and so does a number too large to hold, which
    // is not cut down to a maximum.
    const std::pair<std::optional<std::string_view>, std::size_t> cases[] = {
        {std::nullopt, 2},
        {" 3 ", 3},
        {"+3", 3},
        {"0", 2},
        {"-1", 2},
        {"abc", 2},
        {"", 2},
        {"+", 2},
        {"1.5", 2},
        {"7", 7},
        {"99999999999999999999", 2},
    };
    for (const auto& [text, slots] : cases) {
        EXPECT_EQ(RunSlots::parse_count(text), slots) << (text ? *text : "<unset>");
    }
}

TEST(RunSlots, AWaiterIsToldOnceAndTakesTheSlotGivenBack) {
    RunSlots slots(1);
    std::atomic<bool> no_cancel{false};
    int waits = 0;
    auto held = slots.acquire(no_cancel, [&] { ++waits; });
    ASSERT_TRUE(held);
    EXPECT_EQ(waits, 0);

    std::atomic<int> waiter_waits{0};
    // Signals that the waiter has found no free slot. A second call of the callback would also
    // fail here, since a promise can be set only once.
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        return slots.acquire(no_cancel, [&] {
            ++waiter_waits;
            waiting.set_value();
        });
    });
    // Without this wait the slot could be given back before the other thread asks for it, and the
    // callback would not run.
    waiting.get_future().wait();
    std::this_thread::sleep_for(250ms); // several wait steps pass without a second call
    held = std::unexpected(Error{"released"});
    auto got = waiter.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(waiter_waits.load(), 1);
    // The slot passed from the first holder to the waiter, so the count is 1 again and not 2.
    EXPECT_EQ(slots.in_use(), 1u);
}

TEST(RunSlots, ACancelledWaiterEndsWithoutTakingASlot) {
    RunSlots slots(1);
    std::atomic<bool> no_cancel{false};
    auto held = slots.acquire(no_cancel, {});
    ASSERT_TRUE(held);

    std::atomic<bool> cancel{false};
    std::promise<void> waiting;
    auto waiter =
        std::async(std::launch::async, [&] { return slots.acquire(cancel, [&] { waiting.set_value(); }); });
    waiting.get_future().wait();
    cancel = true;
    // The waiter notices within a wait step; the bound only keeps a broken build from hanging.
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    auto r = waiter.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Cancelled");
    // Only the slot of the first holder is counted; the cancelled waiter took none.
    EXPECT_EQ(slots.in_use(), 1u);

    held = std::unexpected(Error{"released"});
    EXPECT_EQ(slots.in_use(), 0u);
    int waits = 0;
    // Getting the slot at once, without the callback, shows that the cancelled waiter left no
    // claim on it.
    auto again = slots.acquire(no_cancel, [&] { ++waits; });
    EXPECT_TRUE(again);
    EXPECT_EQ(waits, 0);
}

// The flag is tested before a slot is taken, so work cancelled early does not start just because
// there is room.
TEST(RunSlots, AFlagSetBeforehandRefusesEvenWithAFreeSlot) {
    RunSlots slots(2);
    std::atomic<bool> cancel{true};
    auto r = slots.acquire(cancel, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Cancelled");
    EXPECT_EQ(slots.in_use(), 0u);
}

TEST(RunSlots, TwoSlotsLetTwoRunsAndHoldTheThird) {
    RunSlots slots(2);
    std::atomic<bool> no_cancel{false};
    int waits = 0;
    auto a = slots.acquire(no_cancel, [&] { ++waits; });
    auto b = slots.acquire(no_cancel, [&] { ++waits; });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(waits, 0);
    std::promise<void> waiting;
    auto third = std::async(std::launch::async,
                            [&] { return slots.acquire(no_cancel, [&] { waiting.set_value(); }); });
    waiting.get_future().wait(); // the third has to wait while two run
    // One release is enough for the third run; with b still held, the count is back at 2.
    a = std::unexpected(Error{"released"});
    auto got = third.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(slots.in_use(), 2u);
}

} // namespace
