/*
 * Exercises the cancel flag that with_flag puts in force while a callable runs and that check()
 * reads. With no flag check() succeeds; with a set one it fails with "Command cancelled" at 0, 0.
 * The flag belongs to the calling thread, and leaving a scope, by return or by exception, brings
 * back the one before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "analytics/run/cancel.hpp"

namespace {

using analytics::cancel::check;
using analytics::cancel::Flag;
using analytics::cancel::with_flag;
using analytics::error::CommandError;

Flag make_flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

TEST(Cancel, NoFlagMeansGoOn) { EXPECT_TRUE(check()); }

TEST(Cancel, ASetFlagStopsEveryLaterCheckOfTheRun) {
    const Flag flag = make_flag();
    const bool finished = with_flag(flag, [&] {
        EXPECT_TRUE(check());
        // Stored from another thread, as a real cancel would be; the join makes the store visible
        // to the next check().
        std::thread([&] { flag->store(true); }).join();
        for (int i = 0; i < 2; ++i) {
            auto stopped = check();
            EXPECT_FALSE(stopped);
            if (!stopped) {
                EXPECT_EQ(stopped.error(), CommandError("Command cancelled", 0, 0));
            }
        }
        return true;
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(check()); // the flag left with the run
}

TEST(Cancel, NestedScopesRestoreInReverseOrderAlsoWhenUnwinding) {
    const Flag outer = make_flag(true);
    const Flag inner = make_flag(false);
    with_flag(outer, [&] {
        EXPECT_FALSE(check());
        with_flag(inner, [&] { EXPECT_TRUE(check()); });
        EXPECT_FALSE(check());
        // outer is set and inner is not, so the failing check() below can only come from outer
        // being back.
        EXPECT_THROW(with_flag(inner, []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
        EXPECT_FALSE(check());
    });
    EXPECT_TRUE(check());
}

TEST(Cancel, EachThreadSeesOnlyItsOwnFlag) {
    const Flag set = make_flag(true);
    with_flag(set, [&] {
        bool other_thread_free = false;
        std::thread([&] { other_thread_free = static_cast<bool>(check()); }).join();
        EXPECT_TRUE(other_thread_free);
        EXPECT_FALSE(check());
    });
}

} // namespace
