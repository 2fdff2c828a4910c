/*
 * Runs commands in-process for tests and records what comes out. A command goes from call through
 * start to the dispatcher, whose reply callback parses the text, notes it in the sink and then
 * fulfils the future the caller waits on. Events reach the same sink, so its one locked list shows
 * events and replies in the order they arrived.
 */
#include "support/dispatch_harness.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testing_support {

void RecordingSink::emit(const std::string& event, const nlohmann::json& payload) {
    emit_ordered(event, nlohmann::ordered_json(payload));
}

void RecordingSink::emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{event, payload});
}

void RecordingSink::note_reply(const nlohmann::ordered_json& value) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{"", value});
}

std::vector<RecordingSink::Entry> RecordingSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<nlohmann::ordered_json> RecordingSink::payloads(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : entries_) {
        if (e.event == event) {
            out.push_back(e.payload);
        }
    }
    return out;
}

// A bare string is returned as it is, then an object's "message"; any other value gives its JSON
// text if the call failed and nothing if it succeeded.
std::string CallReply::error() const {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_object() && value.contains("message") && value["message"].is_string()) {
        return value["message"].get<std::string>();
    }
    return ok ? std::string() : value.dump();
}

DispatchHarness::DispatchHarness() {
    auto state = commands::setup(dir_.path());
    if (!state) {
        throw std::runtime_error("setup failed: " + state.error().message);
    }
    state_ = *state;
    sink_ = std::make_shared<RecordingSink>();
    dispatcher_ = std::make_unique<commands::Dispatcher>(state_, sink_);
}

DispatchHarness::~DispatchHarness() {
    // Commands still running use the state, so they must finish and the dispatcher must go before
    // the state is shut down.
    dispatcher_->wait_idle();
    dispatcher_.reset();
    commands::shutdown(*state_);
}

std::future<CallReply> DispatchHarness::start(const std::string& name, const std::string& args_json) {
    // Shared ownership keeps the promise alive in the callback after this method has returned,
    // even if the caller stops waiting.
    auto promise = std::make_shared<std::promise<CallReply>>();
    auto future = promise->get_future();
    dispatcher_->dispatch(name, args_json, [promise, sink = sink_](commands::Reply reply) {
        // The text form keeps the records' key order.
        auto value = nlohmann::ordered_json::parse(reply.text);
        // Noted before the future is fulfilled, so a caller that wakes up already finds its reply
        // in the sink.
        sink->note_reply(value);
        promise->set_value(CallReply{reply.ok, std::move(value)});
    });
    return future;
}

CallReply DispatchHarness::call(const std::string& name, const std::string& args_json) {
    auto future = start(name, args_json);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no reply to " << name;
        return CallReply{false, "no reply"};
    }
    return future.get();
}

} // namespace testing_support
