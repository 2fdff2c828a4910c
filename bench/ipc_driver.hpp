#pragma once
// The headless driver (build/tessra-ipc) as a child process with a data folder of the benchmark's
// own; any number of threads may call it at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"

extern char** environ;

namespace bench {

class Driver {
  public:
    explicit Driver(const fs::path& data_home) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (!std::string(*e).starts_with("XDG_DATA_HOME=")) {
                env.emplace_back(*e);
            }
        }
        env.push_back("XDG_DATA_HOME=" + data_home.string());
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            die("pipe", Error{"failed"});
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string binary = TESSRA_IPC_BIN;
        char* argv[] = {binary.data(), nullptr};
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            die("spawn " + binary, Error{"failed"});
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        reader_ = std::thread([this] { read_replies(); });
    }

    ~Driver() {
        close(in_);
        reader_.join();
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
    }

    // Sends one request (`args` a JSON object as text) and waits for its reply line.
    std::string call(const std::string& cmd, const std::string& args = "{}") {
        std::promise<std::string> reply;
        auto future = reply.get_future();
        std::string line;
        {
            std::lock_guard lock(mutex_);
            const std::uint64_t id = next_id_++;
            waiting_.emplace(id, std::move(reply));
            line = R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}\n";
            // Written under the lock so lines of different threads never interleave.
            if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                die("write to the driver", Error{"failed"});
            }
        }
        return future.get();
    }

  private:
    void read_replies() {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
                std::string line = buffer.substr(start, nl - start);
                // The id leads every reply line: {"id":N,...
                const std::uint64_t id = std::strtoull(line.c_str() + 6, nullptr, 10);
                std::lock_guard lock(mutex_);
                auto it = waiting_.find(id);
                if (it != waiting_.end()) {
                    it->second.set_value(std::move(line));
                    waiting_.erase(it);
                }
            }
            buffer.erase(0, start);
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::promise<std::string>> waiting_;
};

// One command through "run_command" in the benchmark's folder; a refusal ends the benchmark.
inline nlohmann::json run_command(Driver& driver, const std::string& table, const std::string& text) {
    const nlohmann::json args = {
        {"workspace_id", "workspace"}, {"folder_id", "bench"}, {"table", table}, {"text", text}};
    const auto reply = nlohmann::json::parse(driver.call("run_command", args.dump()));
    if (!reply.value("ok", false)) {
        die("run_command " + text, Error{reply.dump()});
    }
    return reply["value"];
}

} // namespace bench
