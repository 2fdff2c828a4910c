// DUPLICATES ON two keys through the whole command-run road (headless driver, parse, plan, the
// session result written) against pandas listing the same records (duplicated(keep=False), sorted
// by the keys, numbered by group) on the same rows, loaded in memory beforehand. Runs alternate
// between the two sides; the fastest of each is compared, ours as the run alone and as the run
// followed by the first grid page of its result, with the driver's peak memory. The row counts
// must agree.
//
//     bench_duplicates [rows]     rows of the table; 10,000,000 by default (TESSRA_BENCH_ROWS too)
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;

constexpr int repeats = 5;

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_duplicates");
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
    const fs::path csv = dir.path / "payments.csv";
    {
        // A fifth of the records repeat an earlier (Vendor, Invoice); some vendors are missing.
        db::Connection conn = open(databases / "bench.duckdb");
        must(conn.execute("CREATE TABLE payments AS SELECT CASE WHEN range % 9973 = 0 THEN NULL ELSE 'V' || "
                          "(range % " +
                          std::to_string(rows - rows / 10) + " % 100000) END AS Vendor, CAST(range % " +
                          std::to_string(rows - rows / 10) +
                          " AS BIGINT) AS Invoice, CAST(range % 1000 AS DOUBLE) / 4 AS Amount FROM range(" +
                          std::to_string(rows) +
                          ");"
                          "COPY payments TO '" +
                          csv.string() +
                          "' (HEADER);"
                          "CHECKPOINT"),
             "create the table");
    }
    Driver driver(dir.path);
    PythonPeer pandas(fs::path(TESSRA_BENCH_DIR) / "duplicates_pandas.py", csv, "pandas");

    std::vector<Waited> ours;
    double theirs = 1e300;
    std::uint64_t their_rows = 0;
    for (int i = 0; i < repeats; ++i) {
        ours.push_back(run_waited(driver, "payments", "DUPLICATES ON Vendor Invoice"));
        forget_result(driver, ours.back());
        const auto [seconds, listed] = pandas.seconds_and_count();
        theirs = std::min(theirs, seconds);
        their_rows = listed;
    }
    const std::uint64_t our_rows = ours.back().value["outcome"]["meta"]["row_count"];
    if (our_rows != their_rows) {
        die("check", Error{"DUPLICATES listed " + std::to_string(our_rows) + " records, pandas " +
                           std::to_string(their_rows)});
    }
    print_waited("duplicates", "two_keys", rows, "pandas", theirs, ours,
                 " listed=" + std::to_string(our_rows));
    return 0;
}
