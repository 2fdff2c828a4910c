// GAPS through the whole command-run road (headless driver, parse, plan with its plan-time count,
// the listing, session result) against pandas computing the same listing from the same data read
// from CSV (gaps_pandas.py beside this file, run by the system's python3 with python3-pandas), and
// against the same listing written as one SQL statement (the window over the records in order, or in
// key order with PRESORT) and stored by the engine directly, over a copy of the same database. Every
// listing is checked against pandas's before anything is timed. Our side is timed as the user waits
// for it: the run, and the run followed by the first grid page of its result; the ratios are pandas's
// compute time (its CSV read not counted) over each, and the driver's peak memory is printed.
//
//     bench_lang_gaps [rows]     rows of each table; 10,000,000 by default (TESSRA_BENCH_ROWS too)
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;

constexpr int repeats = 3;
constexpr const char* python = "/usr/bin/python3";

struct Pandas {
    double read = 0;
    double compute = 0;
    std::map<std::string, std::string> sums;
};

Pandas pandas(const std::string& mode, const fs::path& csv) {
    const std::string script = (fs::path(TESSRA_BENCH_DIR) / "gaps_pandas.py").string();
    const std::string command = std::string(python) + " " + script + " " + mode + " " + csv.string();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        die("run " + command, Error{"popen failed"});
    }
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
    }
    if (pclose(pipe) != 0 || line.empty()) {
        die("run " + command, Error{"pandas side failed (is python3-pandas installed?)"});
    }
    Pandas out;
    out.sums = key_values(line);
    out.read = std::stod(out.sums.at("read_s"));
    out.compute = std::stod(out.sums.at("compute_s"));
    out.sums.erase("read_s");
    out.sums.erase("compute_s");
    return out;
}

// The same sums over the listing the command wrote to a csv file: `select` reads the file as the
// relation "listing". Its columns are cast where they are summed, since a listing without rows
// reads back as text.
std::map<std::string, std::string> engine_sums(const std::string& select, const fs::path& csv) {
    db::Connection conn = must(must(db::Database::open(":memory:"), "open memory")->connect(), "connect");
    auto result =
        must(conn.query("WITH listing AS (SELECT * FROM read_csv('" + csv.string() + "')) " + select),
             "sums of " + csv.string());
    std::map<std::string, std::string> out;
    for (std::uint64_t c = 0; c < result.column_count(); ++c) {
        out[result.column_name(c)] = result.text(c, 0).value_or("NULL");
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    const std::string n = std::to_string(rows);
    ScratchDir dir("tessra_bench_lang_gaps");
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
    const fs::path invoices_csv = dir.path / "invoices.csv";
    const fs::path transactions_csv = dir.path / "transactions.csv";
    const fs::path shuffled_csv = dir.path / "shuffled.csv";
    {
        db::Connection conn = open(databases / "bench.duckdb");
        // Invoice numbers in blocks of 1,000 with 2 numbers missing between blocks 0-1, 2-3, ... (listed
        // one by one) and 7 between blocks 1-2, 3-4, ... (listed as ranges); the same invoices shuffled
        // for PRESORT. Transactions: 100,000
        // customers, one a month, customer c skipping c % 3 months after every tenth.
        must(conn.execute(
                 "CREATE TABLE invoices AS SELECT i + 9 * ((i // 1000) // 2) + 2 * ((i // 1000) % 2) "
                 "AS InvNo, (i * 7919) % 100000 / 100.0 AS Amount FROM range(" +
                 n +
                 ") r(i);"
                 "CREATE TABLE shuffled AS SELECT * FROM invoices ORDER BY hash(InvNo);"
                 "CREATE TABLE transactions AS SELECT i % 100000 AS Customer, make_date(CAST(2015 + "
                 "mi // 12 AS BIGINT), CAST(mi % 12 + 1 AS BIGINT), CAST(1 + (i * 7) % 28 AS BIGINT)) "
                 "AS Date, (i * 7919) % 100000 / 100.0 AS Amount FROM (SELECT i, (i // 100000) + "
                 "((i // 100000) // 10) * ((i % 100000) % 3) AS mi FROM range(" +
                 n +
                 ") r(i));"
                 "COPY invoices TO '" +
                 invoices_csv.string() +
                 "' (HEADER);"
                 "COPY shuffled TO '" +
                 shuffled_csv.string() +
                 "' (HEADER);"
                 "COPY transactions TO '" +
                 transactions_csv.string() +
                 "' (HEADER);"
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
        const char* mode;
        fs::path csv;
        const char* sums; // over the listing, named as gaps_pandas.py names them
        const char* sql;  // the same listing in one statement
    } cases[] = {
        {"MISSING", "invoices", "GAPS ON InvNo MISSING 5", "missing", invoices_csv,
         "SELECT count(*) AS rows, coalesce(sum(CAST(MISSING_VALUE AS BIGINT)), 0) AS sum_missing, "
         "coalesce(sum(CAST(GAP_START AS BIGINT)), 0) AS sum_start, coalesce(sum(CAST(GAP_END AS BIGINT)), "
         "0) "
         "AS sum_end, count(*) FILTER (WHERE CAST(IS_RANGE AS BOOLEAN)) AS ranges FROM listing",
         "CREATE OR REPLACE TABLE listing AS WITH pairs AS (SELECT rowid AS o, InvNo AS l, lead(InvNo) OVER "
         "(ORDER BY rowid) AS n FROM invoices WHERE InvNo IS NOT NULL), gaps AS (SELECT o, l, n, n - l - 1 "
         "AS "
         "size FROM pairs WHERE n - l > 1) SELECT l AS LAST_VALUE, n AS NEXT_VALUE, CASE WHEN size <= 5 THEN "
         "l + i END AS MISSING_VALUE, CASE WHEN size <= 5 THEN l + i ELSE l + 1 END AS GAP_START, CASE WHEN "
         "size <= 5 THEN l + i ELSE n - 1 END AS GAP_END, size AS GAP_SIZE, size > 5 AS IS_RANGE FROM gaps, "
         "LATERAL range(1, CASE WHEN size <= 5 THEN size + 1 ELSE 2 END) r(i) ORDER BY o, i"},
        {"PRESORT_MISSING", "shuffled", "GAPS ON InvNo PRESORT MISSING 5", "presort_missing", shuffled_csv,
         "SELECT count(*) AS rows, coalesce(sum(CAST(MISSING_VALUE AS BIGINT)), 0) AS sum_missing, "
         "coalesce(sum(CAST(GAP_START AS BIGINT)), 0) AS sum_start, coalesce(sum(CAST(GAP_END AS BIGINT)), "
         "0) AS sum_end, count(*) FILTER (WHERE CAST(IS_RANGE AS BOOLEAN)) AS ranges FROM listing",
         "CREATE OR REPLACE TABLE listing AS WITH pairs AS (SELECT InvNo AS l, lead(InvNo) OVER (ORDER BY "
         "InvNo, rowid) AS n FROM shuffled WHERE InvNo IS NOT NULL), gaps AS (SELECT l, n, n - l - 1 AS size "
         "FROM pairs WHERE n - l > 1) SELECT l AS LAST_VALUE, n AS NEXT_VALUE, CASE WHEN size <= 5 THEN l + "
         "i END AS MISSING_VALUE, CASE WHEN size <= 5 THEN l + i ELSE l + 1 END AS GAP_START, CASE WHEN size "
         "<= 5 THEN l + i ELSE n - 1 END AS GAP_END, size AS GAP_SIZE, size > 5 AS IS_RANGE FROM gaps, "
         "LATERAL range(1, CASE WHEN size <= 5 THEN size + 1 ELSE 2 END) r(i) ORDER BY l, i"},
        {"RECORD_ORDER", "invoices", "GAPS ON InvNo", "gaps", invoices_csv,
         "SELECT count(*) AS rows, coalesce(sum(CAST(LAST_VALUE AS BIGINT)), 0) AS sum_last, "
         "coalesce(sum(CAST(NEXT_VALUE AS BIGINT)), 0) AS sum_next, coalesce(sum(CAST(GAP_SIZE AS "
         "BIGINT)), 0) AS sum_size FROM listing",
         "CREATE OR REPLACE TABLE listing AS SELECT l AS LAST_VALUE, n AS NEXT_VALUE, n - l - 1 AS GAP_SIZE "
         "FROM (SELECT rowid AS o, InvNo AS l, lead(InvNo) OVER (ORDER BY rowid) AS n FROM invoices WHERE "
         "InvNo IS NOT NULL) WHERE n - l > 1 ORDER BY o"},
        {"PRESORT", "shuffled", "GAPS ON InvNo PRESORT", "presort_gaps", shuffled_csv,
         "SELECT count(*) AS rows, coalesce(sum(CAST(LAST_VALUE AS BIGINT)), 0) AS sum_last, "
         "coalesce(sum(CAST(NEXT_VALUE AS BIGINT)), 0) AS sum_next, coalesce(sum(CAST(GAP_SIZE AS "
         "BIGINT)), 0) AS sum_size FROM listing",
         "CREATE OR REPLACE TABLE listing AS SELECT l AS LAST_VALUE, n AS NEXT_VALUE, n - l - 1 AS GAP_SIZE "
         "FROM (SELECT InvNo AS l, lead(InvNo) OVER (ORDER BY InvNo, rowid) AS n FROM shuffled WHERE InvNo "
         "IS NOT NULL) WHERE n - l > 1 ORDER BY l"},
        {"EVERY_EACH_PERIOD", "transactions", "GAPS ON Date EVERY 1 MONTH BY Customer EACH PERIOD", "every",
         transactions_csv,
         "SELECT count(*) AS rows, coalesce(sum(CAST(Customer AS BIGINT)), 0) AS sum_customer, "
         "coalesce(sum(CAST(PERIOD_START AS DATE) - DATE '1970-01-01'), 0) AS sum_start, "
         "coalesce(sum(CAST(PERIOD_END AS DATE) - DATE '1970-01-01'), 0) AS sum_end, "
         "coalesce(sum(CAST(PERIODS_MISSED AS BIGINT)), 0) AS sum_missed FROM listing",
         "CREATE OR REPLACE TABLE listing AS WITH t AS (SELECT Customer, Date, lead(Date) OVER (PARTITION BY "
         "Customer ORDER BY Date) AS nd FROM transactions WHERE Date IS NOT NULL), runs AS (SELECT *, "
         "year(Date) * 12 + month(Date) - 1 AS p, year(nd) * 12 + month(nd) - 1 AS np FROM t) SELECT "
         "Customer, make_date(m // 12, m % 12 + 1, 1) AS PERIOD_START, last_day(make_date(m // 12, m % 12 + "
         "1, 1)) AS PERIOD_END, Date AS LAST_DATE, nd AS NEXT_DATE, np - p - 1 AS PERIODS_MISSED FROM runs, "
         "LATERAL range(p + 1, np) r(m) WHERE np - p > 1 ORDER BY Customer, m"},
    };
    for (const auto& c : cases) {
        // The listing, checked against pandas's before timing.
        const std::string check = std::string("check_") + c.name + ".csv";
        const auto written = run_command(driver, c.table, std::string(c.text) + " TO \"" + check + "\"");
        auto ours = engine_sums(c.sums, databases / check);
        if (std::string(c.mode).ends_with("missing")) {
            for (const auto& variable : written["variables"]) {
                if (variable["name"] == "GAPDUP1") {
                    ours["gaps"] = variable["value"].get<std::string>();
                }
            }
        }
        Pandas reference = pandas(c.mode, c.csv);
        if (ours != reference.sums) {
            std::string got;
            std::string want;
            for (const auto& [k, v] : ours) {
                got += " " + k + "=" + v;
            }
            for (const auto& [k, v] : reference.sums) {
                want += " " + k + "=" + v;
            }
            die(std::string("listing of ") + c.text, Error{"engine:" + got + " pandas:" + want});
        }

        // The statement's own listing is checked too; this also warms both sides' caches.
        run_command(driver, c.table, c.text);
        must(direct.execute(c.sql), "engine");
        std::map<std::string, std::string> direct_sums;
        {
            auto result = must(direct.query(c.sums), "sums of the statement's listing");
            for (std::uint64_t col = 0; col < result.column_count(); ++col) {
                direct_sums[result.column_name(col)] = result.text(col, 0).value_or("NULL");
            }
        }
        ours.erase("gaps");
        if (direct_sums != ours) {
            die(std::string("the statement's listing of ") + c.text, Error{"differs from the command's"});
        }
        std::vector<Waited> waited;
        std::vector<double> engine;
        std::vector<double> pandas_total;
        std::vector<double> pandas_compute;
        for (int i = 0; i < repeats; ++i) {
            waited.push_back(run_waited(driver, c.table, c.text));
            forget_result(driver, waited.back());
            engine.push_back(timed([&] { must(direct.execute(c.sql), "engine"); }));
            const Pandas p = pandas(c.mode, c.csv);
            pandas_total.push_back(p.read + p.compute);
            pandas_compute.push_back(p.compute);
        }
        const double e = fastest(engine);
        const double pt = fastest(pandas_total);
        const double waited_s = summary(waited).waited;
        print_waited("lang_gaps", c.name, rows, "pandas_compute", fastest(pandas_compute), waited,
                     " listed=" + ours.at("rows") + " listing_sql_s=" + std::to_string(e) +
                         " run_page_over_sql=" + std::to_string(waited_s / e) +
                         " pandas_with_read_s=" + std::to_string(pt));
    }
    return 0;
}
