// The cost of the command layer on a trivial command: "list_workspaces" answered through the
// headless driver (JSON line in, dispatch, runtime and blocking pools, JSON line out) and through
// the in-process Dispatcher, against the same `WorkspaceStore::list_workspaces` called directly on
// the same data folder. Then requests per second with 8 clients at once on one driver, against 8
// threads calling the store directly.
//
//     bench_ipc_dispatch [calls]     calls per measurement; 2,000 by default (TESSRA_BENCH_ROWS too)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "commands.hpp"

extern char** environ;

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

// The driver as a child process; any number of threads may call it at once.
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

    // Sends one request and waits for its reply line.
    std::string call(const std::string& cmd) {
        std::promise<std::string> reply;
        auto future = reply.get_future();
        std::string line;
        {
            std::lock_guard lock(mutex_);
            const std::uint64_t id = next_id_++;
            waiting_.emplace(id, std::move(reply));
            line = R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":{}})" + "\n";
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

class NoEvents : public commands::EventSink {
  public:
    void emit(const std::string&, const nlohmann::json&) override {}
};

template <class F>
double per_call(std::uint64_t calls, F call) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
        call();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(calls);
}

// Requests per second with `clients` threads, each making `calls` calls one after another.
template <class F>
double throughput(int clients, std::uint64_t calls, F call) {
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (std::uint64_t i = 0; i < calls; ++i) {
                call();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(clients) * static_cast<double>(calls) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t calls = rows_arg(argc, argv, 2000);
    ScratchDir dir("tessra_bench_ipc_dispatch");
    const fs::path data_dir = dir.path / "com.quarnglobal.desktop";

    // A data folder with a few workspaces, made by the setup step itself.
    auto state = must(commands::setup(data_dir), "setup");
    for (const char* name : {"Audit 2023", "Audit 2024", "Tax"}) {
        must(state->store.create_workspace(name, std::nullopt), "create workspace");
    }
    const WorkspaceStore& store = state->store;
    auto direct_call = [&] { must(store.list_workspaces(), "list_workspaces"); };

    commands::Dispatcher dispatcher(state, std::make_shared<NoEvents>());
    auto dispatched_call = [&] {
        std::promise<bool> done;
        dispatcher.dispatch("list_workspaces", "{}", [&](commands::Reply r) { done.set_value(r.ok); });
        if (!done.get_future().get()) {
            die("dispatch", Error{"list_workspaces failed"});
        }
    };

    Driver driver(dir.path);
    auto ipc_call = [&] {
        const std::string line = driver.call("list_workspaces");
        if (line.find(R"("ok":true)") == std::string::npos) {
            die("tessra-ipc", Error{line});
        }
    };

    // Warm every path once: file caches, pool threads, the driver's start.
    for (int i = 0; i < 50; ++i) {
        direct_call();
        dispatched_call();
        ipc_call();
    }

    const double direct = per_call(calls, direct_call);
    const double dispatched = per_call(calls, dispatched_call);
    const double ipc = per_call(calls, ipc_call);
    std::printf(
        "ipc_dispatch list_workspaces calls=%llu direct_us=%.1f dispatcher_us=%.1f tessra_ipc_us=%.1f\n",
        static_cast<unsigned long long>(calls), direct * 1e6, dispatched * 1e6, ipc * 1e6);
    std::printf("ipc_dispatch list_workspaces dispatcher ratio=%.2f\n", dispatched / direct);
    std::printf("ipc_dispatch list_workspaces tessra_ipc ratio=%.2f\n", ipc / direct);

    const std::uint64_t per_client = calls / 8 + 1;
    const double direct_rps = throughput(8, per_client, direct_call);
    const double ipc_rps = throughput(8, per_client, ipc_call);
    std::printf("ipc_dispatch clients=8 direct_rps=%.0f tessra_ipc_rps=%.0f ratio=%.2f\n", direct_rps,
                ipc_rps, direct_rps / ipc_rps);

    dispatcher.wait_idle();
    commands::shutdown(*state);
    return 0;
}
