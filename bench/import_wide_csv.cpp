// Staging of a wide CSV file: 2,000 columns against 200 columns, both of 10,000 rows, so the cost
// that grows with the column count shows as the ratio of the two per column. A staging whose work
// grows only linearly with the width takes about 10x as long for ten times the columns.
//
//     bench_import_wide_csv [rows]        rows also from TESSRA_BENCH_ROWS; 10,000 by default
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

double stage(const fs::path& csv, const fs::path& db_path, std::uint64_t expect_columns) {
    std::error_code ec;
    fs::remove(db_path, ec);
    auto conn = open(db_path);
    std::atomic<bool> cancel{false};
    const auto t0 = std::chrono::steady_clock::now();
    auto staged = must(
        import::stage_file(conn, csv.string(), std::nullopt, cancel, [](std::uint64_t, std::uint64_t) {}),
        "stage " + csv.string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (staged.columns.size() != expect_columns) {
        die("stage " + csv.string(), Error{"wrong column count " + std::to_string(staged.columns.size())});
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000);
    const fs::path dir = fs::temp_directory_path() / ("tessra_bench_wide_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path narrow = dir / "narrow.csv", wide = dir / "wide.csv";
    in_child([&] {
        generate(narrow, 200, rows);
        generate(wide, 2000, rows);
        return 0.0;
    });
    // Interleaved, best of two each, so a busy moment of the machine hits both sides alike.
    double best_narrow = 1e9, best_wide = 1e9;
    for (int round = 0; round < 2; ++round) {
        const Run n = in_child([&] { return stage(narrow, dir / "narrow.duckdb", 200); });
        const Run w = in_child([&] { return stage(wide, dir / "wide.duckdb", 2000); });
        std::printf("  round %d: columns_200=%.2fs columns_2000=%.2fs\n", round + 1, n.seconds, w.seconds);
        std::fflush(stdout);
        best_narrow = std::min(best_narrow, n.seconds);
        best_wide = std::min(best_wide, w.seconds);
    }
    std::printf("import_wide_csv rows=%llu columns_200=%.2fs columns_2000=%.2fs ratio=%.2f (target < 10)\n",
                static_cast<unsigned long long>(rows), best_narrow, best_wide, best_wide / best_narrow);
    fs::remove_all(dir);
    return 0;
}
