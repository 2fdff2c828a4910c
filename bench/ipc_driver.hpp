#pragma once
// The headless driver (build/tessra-ipc) as a child process with a data folder of the benchmark's
// own; any number of threads may call it at once. A caller reads the replies itself, so a lone
// caller's timing holds no hand-over to another thread of the benchmark.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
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
    }

    ~Driver() {
        close(in_);
        // The driver finishes its running requests before it exits; what it still writes is read
        // away so that it never waits on a full pipe.
        char rest[65536];
        while (read(out_, rest, sizeof rest) > 0) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
    }

    // The driver's peak resident memory since it started or since the last `reset_peak`.
    long peak_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                return std::strtol(line.c_str() + 6, nullptr, 10);
            }
        }
        return 0;
    }

    // Starts the driver's peak memory again from what it holds now, so that the next command's
    // peak is its own.
    void reset_peak() const {
        std::ofstream refs("/proc/" + std::to_string(pid_) + "/clear_refs");
        refs << "5";
    }

    // Sends one request (`args` a JSON object as text) and waits for its reply line. One caller at a
    // time reads the pipe and files every reply it finds for its caller.
    std::string call(const std::string& cmd, const std::string& args = "{}") {
        std::unique_lock lock(mutex_);
        const std::uint64_t id = next_id_++;
        const std::string line =
            R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}\n";
        // Written under the lock so lines of different threads never interleave.
        if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            die("write to the driver", Error{"failed"});
        }
        for (;;) {
            if (auto it = replies_.find(id); it != replies_.end()) {
                std::string reply = std::move(it->second);
                replies_.erase(it);
                return reply;
            }
            if (ended_) {
                die("the driver ended before replying to " + cmd, Error{"no reply"});
            }
            if (reading_) {
                filed_.wait(lock);
                continue;
            }
            reading_ = true;
            lock.unlock();
            std::vector<std::pair<std::uint64_t, std::string>> lines;
            const bool open = read_lines(lines);
            lock.lock();
            reading_ = false;
            ended_ = !open;
            for (auto& [reply_id, text] : lines) {
                replies_.emplace(reply_id, std::move(text));
            }
            filed_.notify_all();
        }
    }

  private:
    // One read of the pipe; the reply lines it completed, by id. Event lines carry no id and are left.
    bool read_lines(std::vector<std::pair<std::uint64_t, std::string>>& lines) {
        char chunk[65536];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1) {
            // The id leads every reply line: {"id":N,...
            if (buffer_.compare(start, 6, R"({"id":)") == 0) {
                const std::uint64_t id = std::strtoull(buffer_.c_str() + start + 6, nullptr, 10);
                lines.emplace_back(id, buffer_.substr(start, nl - start));
            }
        }
        buffer_.erase(0, start);
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_; // read so far, touched only by the caller whose turn it is to read
    std::mutex mutex_;
    std::condition_variable filed_;
    bool reading_ = false;
    bool ended_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::string> replies_;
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

// The first grid page of a table or session result as the interface reads it after a run: the
// table's description, then the largest block the grid offers.
inline void first_page(Driver& driver, const std::string& table, std::uint64_t row_count) {
    const nlohmann::json described = {
        {"workspace_id", "workspace"}, {"folder_id", "bench"}, {"table", table}};
    const auto meta = nlohmann::json::parse(driver.call("table_meta", described.dump()));
    if (!meta.value("ok", false) || meta["value"]["row_count"] != row_count) {
        die("table_meta " + table, Error{meta.dump().substr(0, 400)});
    }
    const nlohmann::json args = {{"workspace_id", "workspace"},
                                 {"folder_id", "bench"},
                                 {"table", table},
                                 {"query_model", {{"offset", 0}, {"limit", 500}}}};
    const auto reply = nlohmann::json::parse(driver.call("execute_query", args.dump()));
    if (!reply.value("ok", false) ||
        reply["value"]["rows"].size() != std::min<std::uint64_t>(row_count, 500)) {
        die("execute_query " + table, Error{reply.dump().substr(0, 400)});
    }
}

// What the user waits for after a command: its run, then the first page of its result.
struct Waited {
    nlohmann::json value; // the run's reply
    double run = 0;       // seconds of the run alone
    double page = 0;      // seconds of the first page after it
    long peak_kb = 0;     // the driver's peak memory over both
};

// Runs one command and reads the first page of its table result; a command without one (scalar
// values, a file written) is the run alone.
inline Waited run_waited(Driver& driver, const std::string& table, const std::string& text) {
    Waited w;
    driver.reset_peak();
    w.run = timed([&] { w.value = run_command(driver, table, text); });
    const auto& outcome = w.value["outcome"];
    if (outcome.value("kind", "") == "table") {
        const std::string result = outcome["table"];
        const std::uint64_t count = outcome["meta"]["row_count"];
        w.page = timed([&] { first_page(driver, result, count); });
    }
    w.peak_kb = driver.peak_kb();
    return w;
}

// Deletes the session result of a timed run once it is timed: results of ten million rows would
// otherwise fill the disk before the folder's newest 30 are pruned.
inline void forget_result(Driver& driver, const Waited& w) {
    const auto& outcome = w.value["outcome"];
    const std::string table = outcome.value("table", "");
    if (outcome.value("kind", "") != "table" || !table.starts_with("_results.")) {
        return;
    }
    const nlohmann::json args = {{"workspace_id", "workspace"}, {"folder_id", "bench"}, {"result", table}};
    const auto reply = nlohmann::json::parse(driver.call("delete_result", args.dump()));
    if (!reply.value("ok", false)) {
        die("delete_result " + table, Error{reply.dump().substr(0, 400)});
    }
}

// The fastest of the repeats on each side, both ratios against the peer (peer ÷ ours: above 1 is
// faster than the peer) and the largest peak.
struct WaitedSummary {
    double run = 0;
    double waited = 0;
    long peak_kb = 0;
};

inline WaitedSummary summary(const std::vector<Waited>& runs) {
    WaitedSummary s{1e300, 1e300, 0};
    for (const auto& w : runs) {
        s.run = std::min(s.run, w.run);
        s.waited = std::min(s.waited, w.run + w.page);
        s.peak_kb = std::max(s.peak_kb, w.peak_kb);
    }
    return s;
}

// One line: "<bench> <name> rows=N peer_s ours_run_s ours_page_s ratio_run ratio_page peak_mb", the
// fields every command benchmark prints, then `extra`.
inline void print_waited(const char* bench, const std::string& name, std::uint64_t rows, const char* peer,
                         double peer_s, const std::vector<Waited>& runs, const std::string& extra = "") {
    const WaitedSummary s = summary(runs);
    std::printf("%s %-22s rows=%llu %s_s=%.3f ours_run_s=%.3f ours_run_page_s=%.3f ratio_run=%.2f "
                "ratio_run_page=%.2f peak_mb=%ld%s\n",
                bench, name.c_str(), static_cast<unsigned long long>(rows), peer, peer_s, s.run, s.waited,
                peer_s / s.run, peer_s / s.waited, s.peak_kb / 1024, extra.c_str());
    std::fflush(stdout);
}

} // namespace bench
