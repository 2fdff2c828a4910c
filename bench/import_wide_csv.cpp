// Staging of a wide CSV file (3,000 columns of 5 rows by default) against the engine's own
// read_csv of the same file into a table, interleaved and in fresh databases: the staging does what
// the read does plus the suggestion of a kind for every column, and should cost at most three reads.
//
//     bench_import_wide_csv [rows] [columns]     rows also from TESSRA_BENCH_ROWS; 5 and 3,000 by default
#include <atomic>
#include <chrono>

#include "base/names.hpp"
#include "bench_support.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

namespace {

using namespace bench;

// Columns cycle through integers, decimals, ISO dates, day-first dates and words, so every kind
// rule of the suggestion has work to do.
void generate(const fs::path& csv, std::uint64_t columns, std::uint64_t rows) {
    std::string items;
    for (std::uint64_t c = 0; c < columns; ++c) {
        const std::string n = std::to_string(c);
        std::string e;
        switch (c % 5) {
        case 0:
            e = "CAST(i * " + n + " AS VARCHAR)";
            break;
        case 1:
            e = "CAST(round(i / 7.0 + " + n + ", 2) AS VARCHAR)";
            break;
        case 2:
            e = "CAST(DATE '2020-01-01' + CAST((i + " + n + ") % 3000 AS INTEGER) AS VARCHAR)";
            break;
        case 3:
            e = "strftime(DATE '2020-01-01' + CAST((i * 3 + " + n + ") % 3000 AS INTEGER), '%d/%m/%Y')";
            break;
        default:
            e = "'word ' || ((i + " + n + ") % 97)";
            break;
        }
        items += (items.empty() ? "" : ", ") + e + " AS c" + n;
    }
    auto conn = open("");
    must(conn.execute("COPY (SELECT " + items + " FROM range(" + std::to_string(rows) + ") r(i)) TO " +
                      names::quote_literal(csv.string()) + " (HEADER)"),
         "generate " + csv.string());
}

struct Shape {
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
};

double stage(const fs::path& csv, const fs::path& db_path, Shape& shape) {
    std::error_code ec;
    fs::remove(db_path, ec);
    auto conn = open(db_path);
    std::atomic<bool> cancel{false};
    const auto t0 = std::chrono::steady_clock::now();
    auto staged = must(
        import::stage_file(conn, csv.string(), std::nullopt, cancel, [](std::uint64_t, std::uint64_t) {}),
        "stage " + csv.string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    shape = {staged.columns.size(), staged.row_count};
    return seconds;
}

double read_csv(const fs::path& csv, const fs::path& db_path, Shape& shape) {
    std::error_code ec;
    fs::remove(db_path, ec);
    auto conn = open(db_path);
    const double seconds = timed([&] {
        must(conn.execute("CREATE TABLE t AS SELECT * FROM read_csv(" + names::quote_literal(csv.string()) +
                          ")"),
             "read_csv " + csv.string());
    });
    auto counted = must(conn.query("SELECT count(*), (SELECT count(*) FROM information_schema.columns WHERE "
                                   "table_name = 't') FROM t"),
                        "count");
    shape = {static_cast<std::uint64_t>(counted.int64(1, 0).value_or(0)),
             static_cast<std::uint64_t>(counted.int64(0, 0).value_or(0))};
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 5);
    const std::uint64_t columns = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000;
    ScratchDir dir("tessra_bench_wide");
    const fs::path csv = dir.path / "wide.csv";
    in_child([&] {
        generate(csv, columns, rows);
        return 0.0;
    });
    // Both sides in children of their own, interleaved, best of three each, so a busy moment of the
    // machine hits both alike. Each child reports the shape it read, and both must agree with the file.
    double best_stage = 1e9, best_read = 1e9;
    for (int round = 0; round < 3; ++round) {
        double seconds[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("pipe");
                return 1;
            }
            const Run run = in_child([&] {
                Shape shape;
                const double s = side == 0 ? stage(csv, dir.path / "stage.duckdb", shape)
                                           : read_csv(csv, dir.path / "read.duckdb", shape);
                if (write(fds[1], &shape, sizeof shape) != sizeof shape) {
                    std::_Exit(1);
                }
                return s;
            });
            Shape shape;
            if (read(fds[0], &shape, sizeof shape) != sizeof shape || shape.columns != columns ||
                shape.rows != rows) {
                std::fprintf(stderr, "%s read %llu columns and %llu rows, not %llu and %llu\n",
                             side == 0 ? "staging" : "read_csv",
                             static_cast<unsigned long long>(shape.columns),
                             static_cast<unsigned long long>(shape.rows),
                             static_cast<unsigned long long>(columns), static_cast<unsigned long long>(rows));
                return 1;
            }
            close(fds[0]);
            close(fds[1]);
            seconds[side] = run.seconds;
        }
        std::printf("  round %d: stage=%.3fs read_csv=%.3fs\n", round + 1, seconds[0], seconds[1]);
        std::fflush(stdout);
        best_stage = std::min(best_stage, seconds[0]);
        best_read = std::min(best_read, seconds[1]);
    }
    std::printf(
        "import_wide_csv columns=%llu rows=%llu stage=%.3fs read_csv=%.3fs ratio=%.2f (target <= 3)\n",
        static_cast<unsigned long long>(columns), static_cast<unsigned long long>(rows), best_stage,
        best_read, best_stage / best_read);
    return 0;
}
