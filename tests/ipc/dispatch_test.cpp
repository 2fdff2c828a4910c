/*
 * Drives the command dispatcher, the blocking pool, the run slots and the import and export
 * controls through GoogleTest cases. Tests that send commands build their own DispatchHarness,
 * whose state and event sink they also reach into directly; the others build just the pool or
 * control under test. Work on other threads reports back through promises, futures or the sink's
 * recorded events, and a test waits for that signal before its next step. Slots and guards are
 * held in locals, so the scope of a variable decides when a slot becomes free.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "ipc/events.hpp"
#include "ipc/registry.hpp"
#include "support/dispatch_harness.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::DispatchHarness;

TEST(Dispatch, NamesMatchExactlyAndWhole) {
    DispatchHarness h;
    // The error repeats the name as it was received: "list_workspaces " with its trailing space is
    // answered with two spaces before "not found". A lookup that trimmed names or ignored case
    // would find a command for the first two entries.
    for (const std::string name : {"List_workspaces", "list_workspaces ", "", "no_such_command"}) {
        auto r = h.call(name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "Command " + name + " not found");
    }
    EXPECT_TRUE(h.call("list_workspaces").ok);
}

TEST(Dispatch, ArgumentErrorsUseTheShellsTexts) {
    DispatchHarness h;
    // A key that is absent and a key of the wrong type get different texts. An explicit null for a
    // required string counts as a wrong type, so it reads "invalid type: null" and not "missing
    // required key".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // Arguments are read in order: the first missing one is named.
        {"get_folder", "{}",
         "invalid args `workspace_id` for command `get_folder`: command get_folder missing required key "
         "workspace_id"},
        {"get_workspace", R"({"workspace_id":"workspace"})",
         "invalid args `id` for command `get_workspace`: command get_workspace missing required key id"},
        {"create_workspace", R"({"name":5})",
         "invalid args `name` for command `create_workspace`: invalid type: integer `5`, expected a string"},
        {"create_workspace", R"({"name":"x","description":false})",
         "invalid args `description` for command `create_workspace`: invalid type: boolean `false`, expected "
         "a "
         "string"},
        {"create_folder", R"({"workspace_id":null,"name":"n"})",
         "invalid args `workspace_id` for command `create_folder`: invalid type: null, expected a string"},
        {"cancel_operation", "{}",
         "invalid args `op_id` for command `cancel_operation`: command cancel_operation missing required key "
         "op_id"},
    };
    for (const auto& [name, args, message] : cases) {
        auto r = h.call(name, args);
        EXPECT_FALSE(r.ok) << name << " " << args;
        EXPECT_EQ(r.value, message) << name << " " << args;
    }
}

TEST(Dispatch, CancelOperationAnswersAtOnceOnTheDispatchingThread) {
    DispatchHarness h;
    // A reply that comes back before dispatch returns came from this thread.
    bool answered = false;
    nlohmann::json value;
    h.dispatcher().dispatch("cancel_operation", R"({"op_id":"nothing-runs"})", [&](commands::Reply r) {
        answered = r.ok;
        value = r.value;
    });
    EXPECT_TRUE(answered);
    // An op_id that matches no running operation is a successful reply holding false, not an
    // error.
    EXPECT_EQ(value, false);

    // Registers an operation under the id that the next call names, so the same command now
    // answers true and the guard sees the cancel.
    auto guard = h.state()->operations->start(std::string("grid-1"), db::InterruptHandle());
    ASSERT_TRUE(guard);
    // The unknown member "extra" must not make the call fail.
    auto r = h.call("cancel_operation", R"({"op_id":"grid-1","extra":[1,2]})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, true);
    EXPECT_TRUE(guard->cancelled());
}

TEST(Dispatch, ABodyThatEndsAbnormallyAnswersAnErrorAndTheRestGoesOn) {
    auto pool = commands::make_blocking_pool();
    // The promise carries the outcome from the pool's thread back to the test, and get() blocks
    // until the callback has run. The callback holds `done` by reference, so the test must not
    // leave this scope before then.
    std::promise<commands::Outcome> done;
    commands::blocking(
        *pool, []() -> commands::Outcome { throw std::runtime_error("disk on fire"); },
        [&](commands::Outcome o) { done.set_value(std::move(o)); });
    auto outcome = done.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "disk on fire");

    // The second body goes to the same pool, to show that the exception ended only its own job.
    std::promise<commands::Outcome> next;
    commands::blocking(
        *pool, [] { return commands::Outcome(commands::Ordered(1)); },
        [&](commands::Outcome o) { next.set_value(std::move(o)); });
    EXPECT_EQ(next.get_future().get()->json, 1);
}

TEST(Dispatch, BlockedBodiesDoNotStarveOthers) {
    // Far more bodies than cores wait on a latch that only a later body opens.
    auto pool = commands::make_blocking_pool();
    std::promise<void> open;
    // Each body takes its own copy of the gate, which a plain std::future would not allow: it
    // can't be copied and gives up its value once.
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> finished{0};
    constexpr int blocked = 40;
    for (int i = 0; i < blocked; ++i) {
        pool->post([gate, &finished] {
            gate.wait();
            ++finished;
        });
    }
    // Posted last on purpose. A pool limited to 40 threads or fewer would have them all parked at
    // the gate, and this body would not get one to open it.
    pool->post([&open] { open.set_value(); });
    // Ends as soon as all 40 bodies are through, or after 1000 sleeps of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && finished < blocked; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(finished.load(), blocked);
    EXPECT_GE(pool->threads(), static_cast<std::size_t>(blocked));
}

TEST(Dispatch, WaitingRunsAnnounceTheQueueAroundTheirWait) {
    DispatchHarness h;
    // With a single slot the second run has to wait. Set before any run asks for a slot; ctx
    // shares this state by pointer and sees the replacement.
    h.state()->run_slots = std::make_shared<RunSlots>(1);
    // The sink belongs to the harness, so the shared pointer gets a deleter that does nothing; the
    // default one would delete an object it doesn't own.
    commands::Context ctx{h.state(), std::shared_ptr<commands::EventSink>(&h.sink(), [](auto*) {}), nullptr};

    auto holder_guard = h.state()->operations->start(std::string("first"), db::InterruptHandle());
    auto held = commands::take_run_slot(ctx, *holder_guard);
    ASSERT_TRUE(held);

    auto guard = h.state()->operations->start(std::string("second"), db::InterruptHandle());
    auto waiter = std::async(std::launch::async, [&] { return commands::take_run_slot(ctx, *guard); });
    // The first event proves that "second" is queued. Releasing the slot before that could let it
    // in without a wait, and then the two expected events would be missing.
    while (h.sink().payloads("command-queue").empty()) {
        std::this_thread::sleep_for(5ms);
    }
    // Assigning an error destroys the slot that `held` contained, which is what frees it.
    held = std::unexpected(Error{"released"}); // the slow stand-in body ends
    auto got = waiter.get();
    ASSERT_TRUE(got);
    const auto events = h.sink().payloads("command-queue");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dump(), R"({"op_id":"second","waiting":true})");
    EXPECT_EQ(events[1].dump(), R"({"op_id":"second","waiting":false})");

    // A run without an id waits silently; a cancelled one gives up and leaks no slot.
    auto silent = h.state()->operations->start(std::nullopt, db::InterruptHandle());
    // `got` still holds the only slot here, so both new runs have to queue.
    auto cancelled = h.state()->operations->start(std::string("third"), db::InterruptHandle());
    auto silent_wait = std::async(std::launch::async, [&] { return commands::take_run_slot(ctx, *silent); });
    auto cancelled_wait =
        std::async(std::launch::async, [&] { return commands::take_run_slot(ctx, *cancelled); });
    // Two events came from "second", and only "third" has an id to announce, so the third event
    // means that it is waiting.
    while (h.sink().payloads("command-queue").size() < 3) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(h.call("cancel_operation", R"({"op_id":"third"})").value == true);
    ASSERT_EQ(cancelled_wait.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(cancelled_wait.get().error().message, "Cancelled");
    got = std::unexpected(Error{"released"});
    // The returned slot is a temporary that dies at the end of this statement, so the count below
    // is zero.
    EXPECT_TRUE(silent_wait.get());
    EXPECT_EQ(h.state()->run_slots->in_use(), 0u);
    // Still three: a run cancelled in the queue sends no closing "waiting":false event.
    EXPECT_EQ(h.sink().payloads("command-queue").size(), 3u);
}

TEST(ImportControlTest, OneImportAtATimeWithItsCancel) {
    ImportControl control;
    EXPECT_FALSE(control.request_cancel()); // nothing runs: the flag stays clear
    EXPECT_FALSE(control.cancel_flag().load());

    {
        // The slot lives until the end of this block, and a second start is refused for that long
        // without disturbing the first.
        auto first = control.start(db::InterruptHandle());
        ASSERT_TRUE(first);
        control.track("s1_1");
        auto second = control.start(db::InterruptHandle());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "Another import is already running");
        EXPECT_TRUE(control.busy());
        EXPECT_EQ(control.active(), std::vector<std::string>{"s1_1"});

        EXPECT_TRUE(control.request_cancel()); // no handle stored: only the flag stops the import
        EXPECT_TRUE(control.cancel_flag().load());
    }
    EXPECT_TRUE(control.cancel_flag().load()); // stays set until the next start
    {
        auto again = control.start(db::InterruptHandle());
        ASSERT_TRUE(again);
        EXPECT_FALSE(control.cancel_flag().load());
        control.untrack("s1_1");
        EXPECT_TRUE(control.active().empty());
    }
    EXPECT_FALSE(control.busy());
}

// An import or export that throws midway must not keep the slot: the next one starts.
TEST(ImportControlTest, AThrowMidwayFreesTheSlot) {
    auto database = db::Database::open("");
    ASSERT_TRUE(database);
    auto conn = (*database)->connect();
    ASSERT_TRUE(conn);

    ImportControl imports;
    // The slot is a local of the throwing block, so unwinding frees it before the checks below.
    EXPECT_THROW(
        {
            auto slot = imports.start(conn->interrupt_handle());
            EXPECT_TRUE(slot.has_value());
            throw std::runtime_error("reader failed");
        },
        std::runtime_error);
    EXPECT_FALSE(imports.busy());
    EXPECT_FALSE(imports.request_cancel());
    EXPECT_TRUE(imports.start(conn->interrupt_handle()));

    export_::ExportControl exports;
    // Here the slot is taken inside run(), so the exception has to pass through run() and still
    // leave the control idle.
    EXPECT_THROW(exports.run(conn->interrupt_handle(),
                             [](const std::atomic<bool>&) -> Result<int> {
                                 throw std::runtime_error("writer failed");
                             }),
                 std::runtime_error);
    EXPECT_FALSE(exports.busy());
    auto ran =
        exports.run(conn->interrupt_handle(), [](const std::atomic<bool>&) -> Result<int> { return 7; });
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, 7);
}

} // namespace
