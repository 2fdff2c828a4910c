// CLUSTER and monetary-unit SAMPLE through the whole command-run road (headless driver, dispatch,
// run slot, planning, engine, materialised result) against the peer tools an analyst would use:
// scikit-learn's Lloyd k-means on the same standardised matrix from the same initial centres, and
// numpy's cumulative sum with a sorted search over the same amounts at the same draw points (NUMBER)
// or with the fixed-interval points (INTERVAL). Every peer's selection is checked against ours; each
// side runs several times, interleaved, and the fastest run counts. Our side is timed as the user
// waits for it, the run and then the run followed by the first grid page of its result; prints both
// ratios (peer ÷ ours: above 1 is faster than the peer) and the driver's peak memory.
//
//     bench_sampling_peers [rows]   rows of the SAMPLE table; 10,000,000 by default (TESSRA_BENCH_ROWS too)
//
// Needs Debian's python3 with numpy and scikit-learn (scripts/bootstrap installs them).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;
using nlohmann::json;

constexpr int repeats = 3;
constexpr const char* python = "/usr/bin/python3";

// The k-means++ seeding of CLUSTER re-implemented, then scikit-learn's fit from those centres.
constexpr const char* kmeans_peer = R"PY(
import sys, json, time
import numpy as np
from sklearn.cluster import KMeans
M = (1 << 64) - 1
state = int(sys.argv[3])
def nxt():
    global state
    state = (state + 0x9E3779B97F4A7C15) & M
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)
X = np.fromfile(sys.argv[1], dtype=np.float64).reshape(-1, int(sys.argv[2]))
k = int(sys.argv[4])
n = len(X)
chosen = [nxt() % n]
nearest = np.full(n, np.inf)
while len(chosen) < k:
    nearest = np.minimum(nearest, ((X - X[chosen[-1]]) ** 2).sum(axis=1))
    total = 0.0
    for v in nearest.tolist():
        total += v
    r = float(nxt()) * 2.0**-64 * total
    pick = last = None
    for i, v in enumerate(nearest.tolist()):
        if v > 0:
            last = i
        r -= v
        if r < 0:
            pick = i
            break
    chosen.append(last if pick is None else pick)
init = X[chosen].copy()
start = time.perf_counter()
model = KMeans(n_clusters=k, init=init, n_init=1, algorithm="lloyd", max_iter=int(sys.argv[5]), tol=0).fit(X)
seconds = time.perf_counter() - start
np.asarray(model.labels_, dtype=np.int64).tofile(sys.argv[6])
print(seconds)
)PY";

// Monetary-unit draws with numpy: the absolute amounts' running total, then each draw point's
// owner by a sorted search. Loading the amounts from their file is part of the timed work, as the
// engine's side reads them from its own file.
constexpr const char* sample_peer = R"PY(
import sys, time
import numpy as np
hashes = np.fromfile(sys.argv[2], dtype=np.uint64)
start = time.perf_counter()
amounts = np.fromfile(sys.argv[1], dtype=np.float64)
cum = np.cumsum(np.abs(amounts))
points = (hashes % 1000000000) / 1000000000.0 * cum[-1]
owners = np.sort(np.searchsorted(cum, points, side="right"))
seconds = time.perf_counter() - start
owners.astype(np.int64).tofile(sys.argv[3])
print(seconds)
)PY";

// Fixed-interval monetary-unit selection with numpy: a record is taken when a point start + k ×
// interval lies above the running total before it and at or below the one after it, or when its
// absolute amount reaches the interval (the cutoff).
constexpr const char* interval_peer = R"PY(
import sys, time
import numpy as np
interval = float(sys.argv[3])
start = time.perf_counter()
amounts = np.fromfile(sys.argv[1], dtype=np.float64)
size = np.abs(amounts)
cum = np.cumsum(size)
prev = np.concatenate(([0.0], cum[:-1]))
point = 1.0 + np.maximum(0.0, np.floor((prev - 1.0) / interval) + 1) * interval
taken = np.flatnonzero(((cum >= point) & (prev < point)) | (size >= interval))
seconds = time.perf_counter() - start
taken.astype(np.int64).tofile(sys.argv[2])
print(seconds)
)PY";

json run(Driver& driver, const std::string& table, const std::string& text) {
    const json args = {
        {"workspace_id", "workspace"}, {"folder_id", "bench"}, {"table", table}, {"text", text}};
    const auto reply = json::parse(driver.call("run_command", args.dump()));
    if (!reply.value("ok", false)) {
        die("run_command " + text, Error{reply.dump()});
    }
    return reply["value"];
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        die("write " + path.string(), Error{"failed"});
    }
}

std::vector<std::int64_t> read_int64s(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int64_t> out;
    std::int64_t value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        out.push_back(value);
    }
    return out;
}

// Runs the peer script and answers the seconds it printed. OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE
// are dropped for the peer alone, since they slow a current numpy.
double peer(const fs::path& script, const std::vector<std::string>& args) {
    std::string command =
        "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE " + std::string(python) + " " + script.string();
    for (const auto& arg : args) {
        command += " '" + arg + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        die(command, Error{"cannot start"});
    }
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        printed += buffer;
    }
    if (pclose(pipe) != 0 || printed.empty()) {
        die(command, Error{"the peer failed: " + printed});
    }
    return std::stod(printed);
}

// The rows of a query's first column of doubles, written as raw float64 values.
void dump_doubles(db::Connection& conn, const std::string& sql, const fs::path& path) {
    auto result = must(conn.query(sql), sql);
    std::string bytes;
    bytes.reserve(result.row_count() * result.column_count() * sizeof(double));
    for (std::uint64_t r = 0; r < result.row_count(); ++r) {
        for (std::uint64_t c = 0; c < result.column_count(); ++c) {
            const double value = result.real(c, r).value_or(0);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
    write_file(path, bytes);
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    constexpr std::uint64_t cluster_rows = 200'000;
    constexpr int k = 8;
    constexpr int iterations = 50;
    ScratchDir dir("tessra_bench_sampling_peers");
    const fs::path databases =
        dir.path / "com.quarnglobal.desktop" / "workspaces" / "workspace" / "databases";
    {
        Driver driver(dir.path);
        const auto made =
            json::parse(driver.call("create_folder", R"({"workspace_id":"workspace","name":"Bench"})"));
        if (!made.value("ok", false)) {
            die("create_folder", Error{made.dump()});
        }
    }
    {
        db::Connection conn = open(databases / "bench.duckdb");
        // Eight groups in four dimensions, close enough for points to move between them for a while, and
        // amounts with a long tail.
        must(conn.execute(
                 "CREATE TABLE points AS SELECT range AS Id, (range % 2) * 6 + (hash(range, 1) % 1000) / "
                 "250.0 AS "
                 "p1, (range // 2 % 2) * 6 + (hash(range, 2) % 1000) / 250.0 AS p2, (range // 4 % 2) * 6 + "
                 "(hash(range, 3) % 1000) / 250.0 AS p3, (hash(range, 4) % 1000) / 250.0 AS p4 FROM range(" +
                 std::to_string(cluster_rows) +
                 ");"
                 "CREATE TABLE ledger AS SELECT range AS Id, CAST((hash(range, 5) % 100000) / 100.0 "
                 "* CASE WHEN range % 10 = 0 THEN 50 ELSE 1 END AS DOUBLE) AS Amount FROM range(" +
                 std::to_string(rows) + ");CHECKPOINT"),
             "create the tables");
    }
    const std::string cluster_text = "CLUSTER ON p1 p2 p3 p4 KVALUE " + std::to_string(k) + " ITERATIONS " +
                                     std::to_string(iterations) + " INITIALIZATIONS 1 SEED 42";
    const std::string sample_text = "SAMPLE ON Amount NUMBER 100 RANDOM 7 FIELDS Id";
    const std::string interval = "3000000";
    const std::string interval_text = "SAMPLE ON Amount INTERVAL " + interval + " FIXED 1 FIELDS Id";
    {
        // One run of each kept as a table, read below while no driver holds the folder.
        Driver driver(dir.path);
        run(driver, "points", cluster_text + " TO clustered");
        run(driver, "ledger", sample_text + " TO sampled");
        run(driver, "ledger", interval_text + " TO sampled_interval");
    }
    std::vector<std::int64_t> our_clusters;
    std::vector<std::int64_t> our_sample;
    std::vector<std::int64_t> our_interval;
    {
        db::Connection conn = open(databases / "bench.duckdb");
        auto clusters = must(conn.query("SELECT Cluster - 1 FROM clustered"), "read the clusters");
        for (std::uint64_t r = 0; r < clusters.row_count(); ++r) {
            our_clusters.push_back(clusters.int64(0, r).value_or(-1));
        }
        dump_doubles(conn, "SELECT p1, p2, p3, p4 FROM clustered", dir.path / "standardised.f64");
        auto sample = must(conn.query("SELECT Id FROM sampled"), "read the sample");
        for (std::uint64_t r = 0; r < sample.row_count(); ++r) {
            our_sample.push_back(sample.int64(0, r).value_or(-1));
        }
        auto interval_rows = must(conn.query("SELECT Id FROM sampled_interval"), "read the interval sample");
        for (std::uint64_t r = 0; r < interval_rows.row_count(); ++r) {
            our_interval.push_back(interval_rows.int64(0, r).value_or(-1));
        }
        dump_doubles(conn, "SELECT Amount FROM ledger ORDER BY rowid", dir.path / "amounts.f64");
        auto hashes = must(conn.query("SELECT hash(range, 7) FROM range(100) ORDER BY range"), "hashes");
        std::string bytes;
        for (std::uint64_t r = 0; r < hashes.row_count(); ++r) {
            const std::uint64_t value = std::stoull(*hashes.text(0, r));
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        write_file(dir.path / "hashes.u64", bytes);
    }
    const fs::path kmeans_script = dir.path / "kmeans_peer.py";
    const fs::path sample_script = dir.path / "sample_peer.py";
    const fs::path interval_script = dir.path / "interval_peer.py";
    write_file(kmeans_script, kmeans_peer);
    write_file(sample_script, sample_peer);
    write_file(interval_script, interval_peer);
    Driver driver(dir.path);

    // CLUSTER: our whole command against the peer's fit on our standardised matrix.
    std::vector<Waited> ours;
    std::vector<double> theirs;
    for (int i = 0; i < repeats; ++i) {
        ours.push_back(run_waited(driver, "points", cluster_text));
        forget_result(driver, ours.back());
        theirs.push_back(
            peer(kmeans_script, {(dir.path / "standardised.f64").string(), "4", "42", std::to_string(k),
                                 std::to_string(iterations), (dir.path / "labels.i64").string()}));
    }
    const auto labels = read_int64s(dir.path / "labels.i64");
    std::size_t agree = 0;
    for (std::size_t i = 0; i < labels.size() && i < our_clusters.size(); ++i) {
        agree += labels[i] == our_clusters[i] ? 1 : 0;
    }
    if (labels.size() != cluster_rows || agree != labels.size()) {
        die("CLUSTER", Error{"the peer's clusters differ from ours"});
    }
    print_waited("sampling_peers", "CLUSTER", cluster_rows, "sklearn_fit", fastest(theirs), ours,
                 " keys=4 k=" + std::to_string(k) + " iterations=" + std::to_string(iterations) +
                     " same_labels=" + std::to_string(agree) + "/" + std::to_string(labels.size()));

    // SAMPLE monetary NUMBER: our command against numpy on the same amounts and draw points.
    ours.clear();
    theirs.clear();
    for (int i = 0; i < repeats; ++i) {
        ours.push_back(run_waited(driver, "ledger", sample_text));
        forget_result(driver, ours.back());
        theirs.push_back(
            peer(sample_script, {(dir.path / "amounts.f64").string(), (dir.path / "hashes.u64").string(),
                                 (dir.path / "owners.i64").string()}));
    }
    if (read_int64s(dir.path / "owners.i64") != our_sample) {
        die("SAMPLE", Error{"numpy's records differ from ours"});
    }
    print_waited("sampling_peers", "SAMPLE_NUMBER", rows, "numpy", fastest(theirs), ours, " draws=100");

    // SAMPLE monetary INTERVAL: our command against numpy's running totals and fixed points.
    ours.clear();
    theirs.clear();
    for (int i = 0; i < repeats; ++i) {
        ours.push_back(run_waited(driver, "ledger", interval_text));
        forget_result(driver, ours.back());
        theirs.push_back(peer(interval_script, {(dir.path / "amounts.f64").string(),
                                                (dir.path / "taken.i64").string(), interval}));
    }
    if (read_int64s(dir.path / "taken.i64") != our_interval) {
        die("SAMPLE INTERVAL", Error{"numpy's records differ from ours"});
    }
    print_waited("sampling_peers", "SAMPLE_INTERVAL", rows, "numpy", fastest(theirs), ours,
                 " taken=" + std::to_string(our_interval.size()));
    return 0;
}
