// JOIN ... MANY of a 10,000,000-record primary table with a 1,000,000-record secondary table through
// the whole command run (headless driver, dispatch, run slot, parse, plan, the join kept as a session
// result, command log), and the run followed by the first grid page of its result (which stores the
// result), against two references on the same data in the same run: the statement that stores the
// result, as the run reports it, run directly on the engine over a copy of the database, and
// pandas.merge of the same two tables held in memory (Debian's python3-pandas, driven as a child
// process), alone and with its result written to a file. Prints the ratios, and checks the row count
// and column sums of the run's result against the ones pandas computed.
//
//     bench_lang_join [rows]     primary rows; 10,000,000 by default (TESSRA_BENCH_ROWS too); the
//                                secondary table has a tenth of them
#include <algorithm>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;

constexpr int repeats = 5;

// Builds the two tables exactly as the SQL below does, then answers every line with the seconds of
// one pandas.merge, the seconds once its result is also pickled, and the count and sums of the result.
constexpr const char* pandas_peer = R"PY(
import sys, time
import numpy as np, pandas as pd
rows = int(sys.argv[1]); small = rows // 10
r = np.arange(rows, dtype=np.int64)
regions = np.array(['R%d' % i for i in range(13)], dtype=object)
big = pd.DataFrame({'Id': r, 'a': (r * 7919) % (small * 6 // 5), 'Amount': ((r * 31) % 100000) / 100,
                    'Region': regions[r % 13]})
q = np.arange(small, dtype=np.int64)
sec = pd.DataFrame({'b': q % (small * 9 // 10), 'Name': np.array(['Vendor %d' % i for i in q], dtype=object),
                    'Tier': q % 5})
print('ready', flush=True)
for line in sys.stdin:
    start = time.perf_counter()
    out = big.merge(sec, left_on='a', right_on='b', how='inner')
    seconds = time.perf_counter() - start
    out.to_pickle(sys.argv[2])
    stored = time.perf_counter() - start
    print(seconds, stored, len(out), int(out.Id.sum()), int(out.Tier.sum()), int(out.b.sum()), flush=True)
    del out
)PY";

struct Peer {
    FILE* to = nullptr;
    FILE* from = nullptr;
    pid_t pid = -1;
};

Peer start_pandas(const fs::path& script, const fs::path& stored, std::uint64_t rows) {
    int in[2], out[2];
    // Close-on-exec, so that the driver started later does not hold the peer's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        die("pipe", Error{"failed"});
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        const std::string count = std::to_string(rows);
        // Debian's interpreter, where python3-pandas is installed, whatever python3 is first on PATH.
        execl("/usr/bin/python3", "python3", script.c_str(), count.c_str(), stored.c_str(),
              static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(in[0]);
    close(out[1]);
    Peer peer{fdopen(in[1], "w"), fdopen(out[0], "r"), pid};
    char line[256];
    if (!std::fgets(line, sizeof line, peer.from) || std::string(line) != "ready\n") {
        die("pandas peer (/usr/bin/python3 with python3-pandas)", Error{"did not start"});
    }
    return peer;
}

struct PandasRun {
    double seconds = 0; // the merge
    double stored = 0;  // the merge and its result written to a file
    unsigned long long count = 0, sum_id = 0, sum_tier = 0, sum_b = 0;
};

PandasRun merge(Peer& peer) {
    std::fputs("merge\n", peer.to);
    std::fflush(peer.to);
    PandasRun run;
    if (std::fscanf(peer.from, "%lf %lf %llu %llu %llu %llu", &run.seconds, &run.stored, &run.count,
                    &run.sum_id, &run.sum_tier, &run.sum_b) != 6) {
        die("pandas peer", Error{"no answer"});
    }
    return run;
}

std::string scalar(const nlohmann::json& value, std::size_t index) {
    return value["outcome"]["items"][index]["value"].get<std::string>();
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    const std::uint64_t small = rows / 10;
    ScratchDir dir("tessra_bench_lang_join");
    const fs::path databases =
        dir.path / "com.quarnglobal.desktop" / "workspaces" / "workspace" / "databases";
    {
        Driver driver(dir.path);
        const auto made = nlohmann::json::parse(
            driver.call("create_folder", R"({"workspace_id":"workspace","name":"Bench"})"));
        if (!made.value("ok", false)) {
            die("create_folder", Error{made.dump()});
        }
    }
    {
        db::Connection conn = open(databases / "bench.duckdb");
        const std::string n = std::to_string(rows);
        const std::string m = std::to_string(small);
        must(conn.execute(
                 "CREATE TABLE payments AS SELECT range AS Id, (range * 7919) % (" + m +
                 " * 6 // 5) AS a, CAST((range * 31) % 100000 AS DOUBLE) / 100 AS Amount, 'R' || (range "
                 "% 13) AS Region FROM range(" +
                 n +
                 ");"
                 "CREATE TABLE vendors AS SELECT range % (" +
                 m +
                 " * 9 // 10) AS b, 'Vendor ' || range "
                 "AS Name, range % 5 AS Tier FROM range(" +
                 m +
                 ");"
                 "CHECKPOINT"),
             "create the tables");
    }
    // The reference reads a copy, since the driver holds the folder's database file.
    fs::copy_file(databases / "bench.duckdb", dir.path / "reference.duckdb");
    db::Connection direct = open(dir.path / "reference.duckdb");
    must(direct.execute("CREATE SCHEMA IF NOT EXISTS _results"), "the results schema");

    const fs::path script = dir.path / "pandas_join.py";
    {
        FILE* out = std::fopen(script.c_str(), "w");
        std::fputs(pandas_peer, out);
        std::fclose(out);
    }
    Peer pandas = start_pandas(script, dir.path / "pandas_result.pkl", rows);
    Driver driver(dir.path);
    run_command(driver, "payments", "OPEN vendors SECONDARY");
    const std::string text = "JOIN PKEY a FIELDS ALL SKEY b WITH ALL MANY";

    // The run and then the first grid page of its result: the result is stored by that first read
    // when the run kept it as a query, so this is the whole cost of a join the user looks at.
    std::vector<Waited> waited;
    std::vector<double> engine, peer, peer_stored;
    nlohmann::json last;
    PandasRun reference;
    for (int i = 0; i < repeats; ++i) {
        waited.push_back(run_waited(driver, "payments", text));
        const nlohmann::json value = waited.back().value;
        const std::string sql = value["sql"];
        const std::string result = value["outcome"]["table"];
        engine.push_back(timed([&] { must(direct.execute(sql), "engine"); }));
        must(direct.execute("DROP TABLE " + result.substr(0, result.find('.') + 1) + "\"" +
                            result.substr(result.find('.') + 1) + "\""),
             "drop the reference result");
        reference = merge(pandas);
        peer.push_back(reference.seconds);
        peer_stored.push_back(reference.stored);
        last = value;
    }

    // The run's own result, counted and summed by the application, against pandas.
    const std::string result = last["outcome"]["table"];
    const auto counted = run_command(driver, result, "COUNT");
    const auto totals = run_command(driver, result, "TOTAL Id, Tier, b");
    const bool same = scalar(counted, 0) == std::to_string(reference.count) &&
                      scalar(totals, 0) == std::to_string(reference.sum_id) &&
                      scalar(totals, 1) == std::to_string(reference.sum_tier) &&
                      scalar(totals, 2) == std::to_string(reference.sum_b);
    if (!same) {
        std::fprintf(stderr, "lang_join: the result differs from pandas (count %s vs %llu, sums %s %s %s)\n",
                     scalar(counted, 0).c_str(), reference.count, scalar(totals, 0).c_str(),
                     scalar(totals, 1).c_str(), scalar(totals, 2).c_str());
        return 1;
    }
    std::fclose(pandas.to);
    std::fclose(pandas.from);
    waitpid(pandas.pid, nullptr, 0);
    const WaitedSummary ours = summary(waited);
    print_waited("lang_join", "MANY", rows, "pandas_merge", fastest(peer), waited,
                 " secondary_rows=" + std::to_string(small) + " result_rows=" +
                     std::to_string(reference.count) + " engine_s=" + std::to_string(fastest(engine)) +
                     " run_over_engine=" + std::to_string(ours.run / fastest(engine)) +
                     " run_page_over_engine=" + std::to_string(ours.waited / fastest(engine)) +
                     " pandas_merge_stored_s=" + std::to_string(fastest(peer_stored)));
    return 0;
}
