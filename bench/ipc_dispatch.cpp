// The cost of the command layer on a trivial command: "list_workspaces" answered through the
// headless driver (JSON line in, dispatch, runtime and blocking pools, JSON line out) and through
// the in-process Dispatcher, against the same `WorkspaceStore::list_workspaces` called directly on
// the same data folder. Then requests per second with 8 clients at once on one driver, against 8
// threads calling the store directly.
//
//     bench_ipc_dispatch [calls]     calls per measurement; 2,000 by default (TESSRA_BENCH_ROWS too)
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc/commands.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

class NoEvents : public commands::EventSink {
  public:
    void emit(const std::string&, const nlohmann::json&) override {}
};

template <class F> double per_call(std::uint64_t calls, F call) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
        call();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(calls);
}

// Requests per second with `clients` threads, each making `calls` calls one after another.
template <class F> double throughput(int clients, std::uint64_t calls, F call) {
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
