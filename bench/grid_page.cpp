// Grid pages through the headless driver against the engine's own statements on the same data.
//
//   bench_grid_page [rows]        (default 10,000,000 rows)
//
// (a) an unfiltered page near the end of the table (row-id range and row count), against the same
//     statements run directly;
// (b) the first page of a filtered, sorted view in the middle of the table (its order not yet kept),
//     against the engine's bare "SELECT * ... ORDER BY ... LIMIT 500 OFFSET n";
// (c) the next page of the same view, read through the kept order, against the same bare statement
//     at that offset;
// (d) a walk on through the view, page after page across several kept windows of rows (each window
//     read once, by row id), its mean per page against the bare statement of (c);
// (e) a jump to a far page of the view whose rows were never read, against its bare statement.
// Each prints the median time through tessra-ipc, the median of the engine's statement on a copy of
// the same database (the two run in turns), their ratio and the difference. The pages of (b) and (c) are
// checked against the bare statement's rows.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "db/database.hpp"
#include "grid/query_engine.hpp"
#include "store/query.hpp"
#include "json/document.hpp"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
// Medians of 7 runs for the cheap page, of 3 for the pages that sort millions of rows.
constexpr int repeats = 7;
constexpr int slow_repeats = 3;
constexpr std::uint64_t page_rows = 500;

[[noreturn]] void die(const std::string& message) {
    std::cerr << "bench_grid_page: " << message << std::endl;
    std::exit(1);
}

// The headless driver as a child process, one request at a time.
class Driver {
  public:
    explicit Driver(const std::string& binary) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            die("pipe failed");
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Driver() {
        std::fclose(to_);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::fclose(from_);
    }

    Json call(const std::string& cmd, const Json& args) {
        const int id = ++next_;
        const std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), to_);
        std::fflush(to_);
        std::string reply;
        for (;;) {
            reply.clear();
            int c;
            while ((c = std::fgetc(from_)) != EOF && c != '\n') {
                reply.push_back(static_cast<char>(c));
            }
            if (c == EOF && reply.empty()) {
                die("tessra-ipc ended before replying to " + cmd);
            }
            Json message = Json::parse(reply);
            if (message.contains("id") && message["id"] == id) {
                if (!message["ok"].get<bool>()) {
                    die(cmd + " failed: " + message["error"].dump());
                }
                return message["value"];
            }
        }
    }

  private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    int next_ = 0;
};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of both sides, run in turns (the side that goes first alternates), so load on the machine
// hits both alike. `before` runs untimed ahead of each run of ours.
std::pair<double, double> paired(int runs, const std::function<void()>& ours,
                                 const std::function<void()>& reference,
                                 const std::function<void()>& before = {}) {
    std::vector<double> ours_ms;
    std::vector<double> reference_ms;
    auto time_ours = [&] {
        if (before) {
            before();
        }
        const auto start = Clock::now();
        ours();
        ours_ms.push_back(millis(Clock::now() - start));
    };
    auto time_reference = [&] {
        const auto start = Clock::now();
        reference();
        reference_ms.push_back(millis(Clock::now() - start));
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            time_ours();
            time_reference();
        } else {
            time_reference();
            time_ours();
        }
    }
    return {median(ours_ms), median(reference_ms)};
}

void run_direct(db::Connection& conn, const std::string& sql,
                const std::vector<query_engine::Param>& params) {
    auto rows = query_engine::fetch(conn, sql, params, 64);
    if (!rows) {
        die("direct query failed: " + rows.error().message);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = argc > 1 ? std::stoull(argv[1]) : 10'000'000;
    const std::uint64_t fast_offset = rows * 99 / 100;
    const std::uint64_t filtered_offset = rows / 2;
    // (d) starts where (c) ended and reads on for this many pages.
    const std::uint64_t walk_pages = 48;
    const std::uint64_t walk_end = filtered_offset + page_rows * (walk_pages + 2);
    const std::uint64_t jump_offset = rows / 8;

    char pattern[] = "/tmp/tessra-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        die("cannot make a temporary folder");
    }
    const std::filesystem::path data = pattern;
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    std::string workspace;
    std::string folder;
    {
        Driver driver(TESSRA_IPC_BIN);
        workspace = driver.call("list_workspaces", Json::object())[0]["id"];
        folder = driver.call("create_folder", {{"workspace_id", workspace}, {"name", "Bench"}})["id"];
    }
    const auto db_path =
        data / "com.quarnglobal.desktop" / "workspaces" / workspace / "databases" / (folder + ".duckdb");

    // The model of (b) and (c): about 80% of the rows pass the filter, sorted on a number.
    const Json model_b = {
        {"offset", filtered_offset},
        {"limit", page_rows},
        {"sort", Json::array({{{"field", "amount"}, {"direction", "desc"}}})},
        {"filter_group",
         {{"logic", "and"},
          {"conditions", Json::array({{{"column", "category"}, {"operator", "neq"}, {"value", "c3"}},
                                      {{"column", "id"}, {"operator", "gte"}, {"value", 0}}})}}}};

    // The engine's side reads a copy of the folder's database, so both sides can run in turns while
    // tessra-ipc holds the folder.
    const auto reference_path = data / "reference.duckdb";
    std::string fast_sql;
    std::vector<query_engine::Param> fast_params;
    std::string table;
    std::string bare_b;
    std::string bare_c;
    std::string bare_e;
    std::vector<query_engine::Param> where_params;
    std::vector<std::vector<std::uint64_t>> expected;
    {
        auto database = db::Database::open(db_path.string());
        if (!database) {
            die(database.error().message);
        }
        auto conn = (*database)->connect();
        std::cout << "building " << rows << " rows..." << std::endl;
        if (auto made = conn->execute("CREATE TABLE sales AS SELECT i AS id, 'name ' || (i * 7919 % 100003) "
                                      "AS name, 'c' || (i % 5) AS "
                                      "category, round((i * 104729 % 1000003) / 100.0, 2) AS amount, DATE "
                                      "'2020-01-01' + (i % 1500)::INTEGER "
                                      "AS day FROM range(" +
                                      std::to_string(rows) + ") r(i); CHECKPOINT");
            !made) {
            die(made.error().message);
        }

        // The statements the grid runs, built by the same code.
        auto columns = query::columns(*conn, "sales");
        std::string select;
        for (const auto& column : *columns) {
            select += "CAST(" + names::quote_ident(column.name) + " AS VARCHAR), ";
        }
        select += "CAST(rowid + 1 AS VARCHAR)";
        table = TableRef::parse("sales").sql();
        fast_sql = "SELECT " + select + " FROM " + table + " WHERE rowid >= ? AND rowid < ? ORDER BY rowid";
        fast_params = {static_cast<std::int64_t>(fast_offset),
                       static_cast<std::int64_t>(fast_offset + page_rows)};
        auto doc = json::Document::parse(model_b.dump());
        auto model = json::read<query_engine::QueryModel>(json::Value((*doc)->root(), **doc));
        auto where =
            query_engine::build_where(*conn, *columns, model->filters, &*model->filter_group, std::nullopt);
        auto order = query_engine::build_order(*columns, model->sort);
        if (!where || !order) {
            die("cannot build the filtered statements");
        }
        where_params = where->params;
        auto bare_at = [&](std::uint64_t offset) {
            return "SELECT *, rowid + 1 AS record_number FROM " + table + where->sql + " ORDER BY " + *order +
                   " LIMIT " + std::to_string(page_rows) + " OFFSET " + std::to_string(offset);
        };
        bare_b = bare_at(filtered_offset);
        bare_c = bare_at(filtered_offset + page_rows);
        bare_e = bare_at(jump_offset);
        const std::string bare_walk_end = bare_at(walk_end - page_rows);
        // The record numbers the grid must show on those pages.
        for (const std::string* sql :
             std::array<const std::string*, 4>{&bare_b, &bare_c, &bare_e, &bare_walk_end}) {
            auto rows = query_engine::fetch(
                *conn, "SELECT CAST(record_number AS VARCHAR) FROM (" + *sql + ")", where->params, 1);
            if (!rows) {
                die("reference page failed: " + rows.error().message);
            }
            std::vector<std::uint64_t> numbers;
            for (const auto& row : *rows) {
                numbers.push_back(std::stoull(*row[0]));
            }
            expected.push_back(numbers);
        }
    }
    std::error_code copied;
    std::filesystem::copy_file(db_path, reference_path, copied);
    if (copied) {
        die("cannot copy the database for the engine's side: " + copied.message());
    }

    double ipc_a = 0;
    double ipc_b = 0;
    double ipc_c = 0;
    double ipc_d = 0;
    double ipc_e = 0;
    double direct_a = 0;
    double direct_b = 0;
    double direct_c = 0;
    double direct_d = 0;
    double direct_e = 0;
    {
        auto reference = db::Database::open(reference_path.string());
        if (!reference) {
            die(reference.error().message);
        }
        auto conn = (*reference)->connect();
        run_direct(*conn, fast_sql, fast_params);

        {
            Driver driver(TESSRA_IPC_BIN);
            const Json base = {{"workspace_id", workspace}, {"folder_id", folder}, {"table", "sales"}};
            auto query = [&](const Json& model) {
                Json args = base;
                args["query_model"] = model;
                return driver.call("execute_query", args);
            };
            const Json model_a = {{"offset", fast_offset}, {"limit", page_rows}};
            Json model_c = model_b;
            model_c["offset"] = filtered_offset + page_rows;
            if (query(model_a)["rows"].size() != page_rows) {
                die("a page came back short");
            }
            if (query(model_b)["record_numbers"].get<std::vector<std::uint64_t>>() != expected[0] ||
                query(model_c)["record_numbers"].get<std::vector<std::uint64_t>>() != expected[1]) {
                die("a sorted page differs from the engine's own page");
            }
            std::tie(ipc_a, direct_a) = paired(
                repeats, [&] { query(model_a); },
                [&] {
                    run_direct(*conn, fast_sql, fast_params);
                    run_direct(*conn, "SELECT count(*) FROM " + table, {});
                });
            // Renaming a column to its own name changes nothing but drops the folder's kept orders and
            // totals, so every run of (b) sorts the view afresh.
            Json drop = base;
            drop["column"] = "id";
            drop["new_name"] = "id";
            std::tie(ipc_b, direct_b) = paired(
                slow_repeats, [&] { query(model_b); }, [&] { run_direct(*conn, bare_b, where_params); },
                [&] { driver.call("rename_column", drop); });
            query(model_b);
            std::tie(ipc_c, direct_c) = paired(
                repeats, [&] { query(model_c); }, [&] { run_direct(*conn, bare_c, where_params); });

            // The walk is one pass of pages; the engine's statement of (c) is timed around it, before
            // and after, so both see the same load.
            Json walk = model_b;
            std::vector<double> walk_reference;
            auto time_reference_c = [&] {
                const auto at = Clock::now();
                run_direct(*conn, bare_c, where_params);
                walk_reference.push_back(millis(Clock::now() - at));
            };
            time_reference_c();
            const auto walk_start = Clock::now();
            Json last;
            for (std::uint64_t at = filtered_offset + 2 * page_rows; at < walk_end; at += page_rows) {
                walk["offset"] = at;
                last = query(walk);
            }
            ipc_d = millis(Clock::now() - walk_start) / static_cast<double>(walk_pages);
            time_reference_c();
            time_reference_c();
            direct_d = median(walk_reference);
            if (last["record_numbers"].get<std::vector<std::uint64_t>>() != expected[3]) {
                die("a page of the walk differs from the engine's own page");
            }
            // Each run jumps to a page of its own, in windows never read, all as far as (e) from the
            // view's start; the first is checked against the engine.
            Json jump = model_b;
            std::uint64_t jumps = 0;
            std::tie(ipc_e, direct_e) = paired(
                slow_repeats,
                [&] {
                    jump["offset"] = jump_offset + jumps * 4 * RowOrders::window_rows;
                    const Json got = query(jump);
                    if (jumps++ == 0 &&
                        got["record_numbers"].get<std::vector<std::uint64_t>>() != expected[2]) {
                        die("a far page differs from the engine's own page");
                    }
                },
                [&] { run_direct(*conn, bare_e, where_params); });
        }
    }
    std::filesystem::remove_all(data);

    auto report = [](const char* name, double ipc, double direct) {
        std::printf("grid_page_%s ipc_ms=%.2f direct_ms=%.2f overhead_ms=%.2f ratio=%.2f\n", name, ipc,
                    direct, ipc - direct, ipc / direct);
    };
    std::printf("rows=%llu page=%llu (medians of %d and %d runs)\n", static_cast<unsigned long long>(rows),
                static_cast<unsigned long long>(page_rows), repeats, slow_repeats);
    report("fast_path", ipc_a, direct_a);
    report("first_sorted_page_vs_bare_order_by", ipc_b, direct_b);
    report("next_sorted_page_vs_bare_order_by", ipc_c, direct_c);
    report("walk_on_sorted_pages_mean_vs_bare_order_by", ipc_d, direct_d);
    report("far_unread_sorted_page_vs_bare_order_by", ipc_e, direct_e);
    return 0;
}
