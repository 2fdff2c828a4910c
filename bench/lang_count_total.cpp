// COUNT IF, TOTAL and a CLASSIFY into a session result through the whole command-run road (headless driver,
// dispatch, run slot, parse, plan, session start, scalar query, variables, command log) against the SQL that
// the run generated, run directly on the engine over a copy of the same database. Prints the ratio per
// command and the fixed cost of a run, measured as the same difference on a one-row table.
//
//     bench_lang_count_total [rows]     rows of the table; 10,000,000 by default (TESSRA_BENCH_ROWS too)
#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;

constexpr int repeats = 25;

// The fastest of the repeats: the machine's other work only ever adds time.
struct Measured {
    double ipc = 0;    // seconds of a run through the driver
    double engine = 0; // seconds of its generated SQL on the engine
};

// A session result's statement names its result table; the reference writes the same rows into a
// table of its own, dropped again outside the timing.
std::string reference_sql(const std::string& sql, const std::string& table) {
    const std::string prefix = "CREATE TABLE " + table + " AS";
    if (!sql.starts_with("CREATE TABLE ")) {
        return sql;
    }
    return prefix + sql.substr(sql.find(" AS ") + 3);
}

Measured measure(Driver& driver, db::Connection& direct, const std::string& table, const std::string& text) {
    // Also warms both sides' caches.
    const std::string sql = reference_sql(run_command(driver, table, text)["sql"], "\"reference_out\"");
    const bool writes = sql != std::string(run_command(driver, table, text)["sql"]);
    auto direct_run = [&] { must(direct.query(sql), "engine"); };
    auto tidy = [&] {
        if (writes) {
            must(direct.execute("DROP TABLE IF EXISTS \"reference_out\""), "drop");
        }
    };
    direct_run();
    tidy();
    std::vector<double> ipc;
    std::vector<double> engine;
    for (int i = 0; i < repeats; ++i) {
        ipc.push_back(timed([&] { run_command(driver, table, text); }));
        engine.push_back(timed(direct_run));
        tidy();
    }
    return {fastest(ipc), fastest(engine)};
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_lang_count_total");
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
        must(conn.execute(
                 "CREATE TABLE sales AS SELECT range AS Id, CAST((range * 7919) % 100000 AS DOUBLE) / 100 "
                 "AS Amount, CAST(range % 97 AS DECIMAL(18,2)) AS Qty, CASE range % 4 WHEN 0 THEN 'East' "
                 "WHEN 1 THEN 'West' WHEN 2 THEN 'North' ELSE 'South' END AS Region FROM range(" +
                 std::to_string(rows) +
                 ");"
                 "CREATE TABLE one AS SELECT 1.0 AS Amount;"
                 "CHECKPOINT"),
             "create the tables");
    }
    // The reference reads a copy, since the driver holds the folder's database file.
    fs::copy_file(databases / "bench.duckdb", dir.path / "reference.duckdb");
    db::Connection direct = open(dir.path / "reference.duckdb");
    Driver driver(dir.path);

    struct Case {
        const char* name;
        const char* table;
        const char* text;
    } cases[] = {
        {"COUNT_IF", "sales", "COUNT IF Amount > 500 AND Region <> 'North'"},
        {"TOTAL", "sales", "TOTAL Amount, Qty IF Region = 'East'"},
        // A session result: the run also numbers, registers and describes its table.
        {"CLASSIFY", "sales", "CLASSIFY ON Region SUBTOTAL Amount"},
    };
    for (const auto& c : cases) {
        const Measured m = measure(driver, direct, c.table, c.text);
        std::printf("lang_count_total %s rows=%llu ipc_ms=%.1f engine_ms=%.1f ratio=%.2f\n", c.name,
                    static_cast<unsigned long long>(rows), m.ipc * 1e3, m.engine * 1e3, m.ipc / m.engine);
    }
    const Measured fixed = measure(driver, direct, "one", "COUNT");
    std::printf("lang_count_total fixed_overhead_ms=%.2f (one-row COUNT: ipc_ms=%.2f engine_ms=%.2f)\n",
                (fixed.ipc - fixed.engine) * 1e3, fixed.ipc * 1e3, fixed.engine * 1e3);
    return 0;
}
