#pragma once
// Drives build/tessra-ipc as a child process over its JSON-lines protocol, with a data folder of
// the test's own:
//
//     testing_support::IpcProcess ipc(dir.path());          // XDG_DATA_HOME = dir
//     auto r = ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Sales"}});
//     EXPECT_TRUE(r.ok);  EXPECT_EQ(r.value["id"], "sales");
//     for (auto& e : r.events) ...                          // events written before the reply
//
// Requests may be sent without waiting (`send`) and collected later (`wait`), so several run at once.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Test binaries get the driver's path from the build; the default only matters where it is used.
#ifndef TESSRA_IPC_BIN
#define TESSRA_IPC_BIN "tessra-ipc"
#endif

namespace testing_support {

struct IpcEvent {
    std::string event;
    nlohmann::ordered_json payload;
};

struct IpcReply {
    bool ok = false;
    nlohmann::ordered_json value; // the value, or the error
    // The events written after the previous reply line and before this one (in order).
    std::vector<IpcEvent> events;
    // The whole line as the driver wrote it.
    std::string line;

    // The error message (a string error, or the "message" of an error object).
    std::string error() const;
};

class IpcProcess {
  public:
    // Starts the driver with XDG_DATA_HOME set to `data_home`, plus `env` (name, value) pairs.
    explicit IpcProcess(const std::filesystem::path& data_home,
                        std::vector<std::pair<std::string, std::string>> env = {},
                        std::string binary = TESSRA_IPC_BIN);
    ~IpcProcess();
    IpcProcess(const IpcProcess&) = delete;
    IpcProcess& operator=(const IpcProcess&) = delete;

    // Sends one request and answers its id.
    std::uint64_t send(const std::string& cmd,
                       const nlohmann::ordered_json& args = nlohmann::ordered_json::object());
    // Sends a raw line as it is.
    void send_line(const std::string& line);
    // Waits for the reply to `id` (fails the test after `timeout`).
    IpcReply wait(std::uint64_t id, std::chrono::seconds timeout = std::chrono::seconds(60));
    IpcReply call(const std::string& cmd,
                  const nlohmann::ordered_json& args = nlohmann::ordered_json::object());

    // Every event line seen so far, in order.
    std::vector<IpcEvent> events() const;
    // Every output line seen so far, in order.
    std::vector<std::string> lines() const;

    pid_t pid() const { return pid_; }

    // Closes the driver's input and waits for it to end; answers its exit status.
    int finish(std::chrono::seconds timeout = std::chrono::seconds(60));
    // What the driver wrote to its error stream (complete after finish).
    std::string error_output() const;

  private:
    void read_output();
    void read_errors();

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::uint64_t next_id_ = 1;
    std::thread reader_;
    std::thread err_reader_;
    std::optional<int> status_;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::uint64_t, IpcReply> replies_;
    std::vector<IpcEvent> pending_events_;
    std::vector<IpcEvent> all_events_;
    std::vector<std::string> lines_;
    std::string errors_;
    bool closed_ = false;
};

} // namespace testing_support
