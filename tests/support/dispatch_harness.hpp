#pragma once
// The command layer in-process: the setup step on a fresh data folder, a Dispatcher, and a sink that
// records every event together with its place among the replies.
//
//     testing_support::DispatchHarness h;
//     auto r = h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})");
//     ASSERT_TRUE(r.ok) << r.error();
//     EXPECT_EQ(r.value["id"], "sales");
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/commands.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// Every line that reached the listener, events and replies alike, in arrival order.
class RecordingSink : public commands::EventSink {
  public:
    struct Entry {
        std::string event; // empty for a reply
        nlohmann::ordered_json payload;
    };
    void emit(const std::string& event, const nlohmann::json& payload) override;
    void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) override;
    void note_reply(const nlohmann::ordered_json& value);

    std::vector<Entry> entries() const;
    // The payloads of one event, in order.
    std::vector<nlohmann::ordered_json> payloads(const std::string& event) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

struct CallReply {
    bool ok = false;
    nlohmann::ordered_json value;
    std::string error() const;
};

class DispatchHarness {
  public:
    DispatchHarness();
    ~DispatchHarness();

    const std::filesystem::path& data_dir() const { return dir_.path(); }
    const std::shared_ptr<AppState>& state() const { return state_; }
    commands::Dispatcher& dispatcher() { return *dispatcher_; }
    RecordingSink& sink() { return *sink_; }

    // Dispatches and waits for the reply.
    CallReply call(const std::string& name, const std::string& args_json = "{}");
    // Dispatches without waiting.
    std::future<CallReply> start(const std::string& name, const std::string& args_json = "{}");

  private:
    TempDir dir_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<RecordingSink> sink_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
};

} // namespace testing_support
