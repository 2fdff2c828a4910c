// Every analysis of the summary, shaping and sequence families through the whole command-run road
// (headless driver, parse, plan, the statement, session result) against pandas doing the same work on
// the same data read from the same CSV (analyses_pandas.py beside this file, run by the system's
// python3 with python3-pandas, which loads the CSV once before anything is timed). Each result is
// checked against pandas's before timing; then the two sides run in turn, analysis by analysis, so
// that load on the machine hits both alike. What is timed on our side is what the user waits for:
// the run, and the run followed by the first grid page of its result (which stores a result kept as
// a query). Prints per analysis pandas s, both of ours, both ratios (pandas ÷ ours: above 1 is faster
// than pandas) and the driver's peak memory over the run and its first page.
//
//     bench_lang_analyses [rows]     10,000,000 by default (TESSRA_BENCH_ROWS too)
//     TESSRA_BENCH_ONLY=SUMMARIZE,SORT runs only the analyses named
#include <algorithm>
#include <cmath>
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

// The seconds of one pandas run of `analysis` and its checksums.
std::pair<double, std::map<std::string, std::string>> run_pandas(PythonPeer& pandas,
                                                                 const std::string& analysis) {
    auto sums = key_values(pandas.ask(analysis));
    if (!sums.contains("seconds")) {
        die("pandas " + analysis, Error{"no answer"});
    }
    const double seconds = std::stod(sums.at("seconds"));
    sums.erase("seconds");
    return {seconds, sums};
}

nlohmann::json run(Driver& driver, const std::string& text, const std::string& table = "invoices") {
    return run_command(driver, table, text);
}

// The same checksums over the result the command wrote to a csv file: `select` reads the file as
// the relation "listing", whose column __i numbers the rows in file order.
std::map<std::string, std::string> engine_sums(const std::string& select, const fs::path& csv) {
    db::Connection conn = must(must(db::Database::open(":memory:"), "open memory")->connect(), "connect");
    auto result = must(conn.query("WITH listing AS (SELECT row_number() OVER () AS __i, * FROM read_csv('" +
                                  csv.string() + "')) " + select),
                       "sums of " + csv.string());
    std::map<std::string, std::string> out;
    for (std::uint64_t c = 0; c < result.column_count(); ++c) {
        out[result.column_name(c)] = result.text(c, 0).value_or("NULL");
    }
    return out;
}

// The value of item `i` of a "scalars" outcome.
std::string scalar(const nlohmann::json& value, std::size_t i) {
    const auto& item = value["outcome"]["items"][i];
    return item["value"].is_string() ? item["value"].get<std::string>() : "NULL";
}

// Whether `name` is one of the comma-separated names of `only` (every name when it is unset).
bool chosen(const char* only, std::string_view name) {
    if (only == nullptr) {
        return true;
    }
    std::stringstream list(only);
    for (std::string item; std::getline(list, item, ',');) {
        if (item == name) {
            return true;
        }
    }
    return false;
}

std::string text_of(const std::map<std::string, std::string>& sums) {
    std::string out;
    for (const auto& [k, v] : sums) {
        out += " " + k + "=" + v;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_lang_analyses");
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
    // Invoices of 20,000 vendors in random order (so nearly every record starts a run of its own),
    // 300 accounts, 5 regions, amounts spread over six orders of magnitude, five years of dates, and
    // transaction numbers in record order but for one pair swapped in every 100,000. A second table
    // holds the same invoices again, for APPEND.
    const fs::path csv = dir.path / "invoices.csv";
    {
        db::Connection scratch =
            must(must(db::Database::open(":memory:"), "open memory")->connect(), "connect");
        must(
            scratch.execute(
                "COPY (SELECT i AS id, 'V' || lpad(CAST(hash(i) % 20000 AS VARCHAR), 5, '0') AS vendor, 'A' "
                "|| "
                "CAST(100 + hash(i * 7 + 1) % 300 AS VARCHAR) AS account, ['North', 'South', 'East', 'West', "
                "'Central'][1 + CAST(hash(i * 3 + 2) % 5 AS INTEGER)] AS region, CAST(round(exp((hash(i * 11 "
                "+ "
                "5) % 1000000) / 1000000.0 * 11.5) - 1 + (hash(i * 13) % 100) / 100.0, 2) AS DECIMAL(18,2)) "
                "AS "
                "amount, DATE '2020-01-01' + CAST(hash(i * 17 + 3) % 1826 AS INTEGER) AS invdate, i + CASE i "
                "% 100000 WHEN 5 THEN 1 WHEN 6 THEN -1 ELSE 0 END AS txn FROM "
                "range(" +
                std::to_string(rows) + ") r(i)) TO '" + csv.string() + "' (HEADER)"),
            "write the CSV");
        db::Connection conn = open(databases / "bench.duckdb");
        must(conn.execute(
                 "CREATE TABLE invoices AS SELECT * FROM read_csv('" + csv.string() +
                 "', header = true, columns = {'id': 'BIGINT', 'vendor': 'VARCHAR', 'account': "
                 "'VARCHAR', 'region': 'VARCHAR', 'amount': 'DECIMAL(18,2)', 'invdate': 'DATE', 'txn': "
                 "'BIGINT'}); CREATE TABLE invoices2 AS SELECT * FROM invoices; CHECKPOINT"),
             "load the table");
    }
    Driver driver(dir.path);
    PythonPeer pandas(fs::path(TESSRA_BENCH_DIR) / "analyses_pandas.py", csv, "pandas side");

    struct Case {
        const char* name; // as analyses_pandas.py names it
        const char* text;
        const char* sums; // over the result, named as analyses_pandas.py names them
    } cases[] = {
        {"STATISTICS", "STATISTICS ON amount STD MODMEDQ",
         "SELECT CAST(max(amount) FILTER (WHERE Statistic = 'Count') AS BIGINT) AS count, printf('%.4f', "
         "max(amount) FILTER (WHERE Statistic = 'Median')) AS median, printf('%.4f', max(amount) FILTER "
         "(WHERE "
         "Statistic = 'Q1')) AS q1, printf('%.4f', max(amount) FILTER (WHERE Statistic = 'Q3')) AS q3, "
         "printf('%.4f', max(amount) FILTER (WHERE Statistic = 'Stddev')) AS std, CAST(round(max(amount) "
         "FILTER "
         "(WHERE Statistic = 'High 1') * 100) AS BIGINT) AS high1, CAST(round(max(amount) FILTER (WHERE "
         "Statistic = 'Low 5') * 100) AS BIGINT) AS low5 FROM listing"},
        {"STRATIFY", "STRATIFY ON amount MINIMUM 0 MAXIMUM 10000 INTERVALS 1000",
         "SELECT count(*) AS rows, sum(COUNT) AS total, sum(COUNT * STRATUM) AS weighted, "
         "CAST(round(max(amount_SUM) "
         "FILTER (WHERE STRATUM = 999) * 100) AS BIGINT) AS sum999 FROM listing"},
        {"PIVOT", "PIVOT ROWS vendor COLUMNS account VALUES SUM(amount)",
         "SELECT count(*) AS rows, CAST(round(max(\"Grand Total\") FILTER (WHERE \"Row Type\" = 'Grand "
         "Total') * "
         "100) AS BIGINT) AS grand FROM listing"},
        {"SUMMARIZE", "SUMMARIZE ON vendor SUBTOTAL amount",
         "SELECT count(*) AS rows, sum(COUNT) AS total, CAST(round(arg_max(amount_SUM, __i) * 100) AS "
         "BIGINT) AS last "
         "FROM listing"},
        {"EXTRACT", "EXTRACT RECORD IF amount > 1000",
         "SELECT count(*) AS rows, arg_min(id, __i) AS first, arg_max(id, __i) AS last FROM listing"},
        {"CLASSIFY", "CLASSIFY ON vendor SUBTOTAL amount",
         "SELECT count(*) AS rows, sum(COUNT) AS total, max(COUNT) AS most FROM listing"},
        {"SORT", "SORT ON amount",
         "SELECT count(*) AS rows, arg_min(id, __i) AS first, arg_max(id, __i) AS last FROM listing"},
        {"CROSSTAB", "CROSSTAB ON region COLUMNS account COUNT",
         "SELECT count(*) AS rows, max(A100_COUNT) FILTER (WHERE region = 'East') AS east_a100 FROM listing"},
        {"BENFORD", "BENFORD ON amount",
         "SELECT sum(\"Actual Count\") AS total, sum(\"Leading Digits\" * \"Actual Count\") AS weighted, "
         "max(\"Actual Count\") FILTER (WHERE \"Leading Digits\" = 1) AS ones FROM listing"},
        {"AGE", "AGE ON invdate CUTOFF 20230101 INTERVAL 30,60,90 SUBTOTAL amount",
         "SELECT count(*) AS rows, max(row_count) FILTER (WHERE age_bucket = 'FUTURE_DATED') AS future, "
         "max(row_count) FILTER (WHERE age_bucket = '30-59 days') AS recent FROM listing"},
        {"SEQUENCE", "SEQUENCE ON txn",
         "SELECT count(*) AS rows, min(id) AS first, max(id) AS last FROM listing"},
        {"TRANSPOSE", "TRANSPOSE FIRST 1000",
         "SELECT count(*) AS rows, max(\"999\") FILTER (WHERE id = 'vendor') AS v999, "
         "CAST(round(CAST(max(\"999\") FILTER (WHERE id = 'amount') AS DOUBLE) * 100) AS BIGINT) AS a999 "
         "FROM listing"},
        {"SUMMARIZE_STATISTICS", "SUMMARIZE ON vendor SUBTOTAL amount STATISTICS",
         "SELECT count(*) AS rows, sum(COUNT) AS total, CAST(round(arg_max(amount_SUM, __i) * 100) AS "
         "BIGINT) AS last, sum(CAST(round(amount_MAX * 100) AS BIGINT)) AS max_cents, "
         "sum(CAST(round(amount_MIN * 100) AS BIGINT)) AS min_cents FROM listing"},
        // APPEND writes tables only: its result is counted and totalled by two more commands.
        {"APPEND", "APPEND invoices, invoices2", ""},
        {"COMPUTE", "COMPUTE PRINCIPAL amount RATE 6 TERM 36",
         "SELECT count(*) AS rows, count(\"Principal\") AS loans, sum(CAST(round(\"Principal\" * 100) AS "
         "BIGINT)) AS principal, printf('%.2f', arg_max(\"Reducing Installment\", __i)) AS last FROM "
         "listing"},
    };

    bool all_checked = true;
    const char* only = std::getenv("TESSRA_BENCH_ONLY");
    int measured = 0;
    for (const auto& c : cases) {
        if (!chosen(only, c.name)) {
            continue;
        }
        ++measured;
        // The result, checked against pandas's before timing.
        const std::string check = std::string("check_") + c.name + ".csv";
        std::map<std::string, std::string> ours;
        if (std::string(c.name) == "EXTRACT") {
            // EXTRACT writes tables only: its session result is written out by a second command.
            const Waited made{run(driver, c.text)};
            forget_result(driver, Waited{run(driver, "SORT ON id TO \"" + check + "\"",
                                             made.value["outcome"]["table"])});
            forget_result(driver, made);
        } else if (std::string(c.name) == "APPEND") {
            const Waited made{run(driver, c.text)};
            const std::string result = made.value["outcome"]["table"];
            const auto counted = run(driver, "COUNT", result);
            const auto totals = run(driver, "TOTAL id, amount", result);
            forget_result(driver, made);
            ours = {{"rows", scalar(counted, 0)},
                    {"ids", scalar(totals, 0)},
                    {"amount", std::to_string(std::llround(std::stod(scalar(totals, 1)) * 100))}};
        } else {
            forget_result(driver, Waited{run(driver, std::string(c.text) + " TO \"" + check + "\"")});
        }
        if (ours.empty()) {
            ours = engine_sums(c.sums, databases / check);
            fs::remove(databases / check);
        }
        const auto reference = run_pandas(pandas, c.name).second;
        if (ours != reference) {
            std::fprintf(stderr, "%s: engine:%s pandas:%s\n", c.text, text_of(ours).c_str(),
                         text_of(reference).c_str());
            all_checked = false;
            continue;
        }
        std::vector<Waited> waited;
        std::vector<double> peer;
        for (int i = 0; i < repeats; ++i) {
            waited.push_back(run_waited(driver, "invoices", c.text));
            forget_result(driver, waited.back());
            peer.push_back(run_pandas(pandas, c.name).first);
        }
        print_waited("lang_analyses", c.name, rows, "pandas", fastest(peer), waited);
    }
    if (measured == 0) {
        std::fprintf(stderr, "TESSRA_BENCH_ONLY names no analysis of this benchmark: %s\n", only);
        return 1;
    }
    return all_checked ? 0 : 1;
}
