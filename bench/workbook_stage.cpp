// Staging a large generated xlsx sheet (the import wizard's stage step) against two references on
// the same data: the floor of reading it (inflating the sheet part and parsing its XML without
// building any cell) and the bare appender rate (the same texts appended to an all-text table with
// no workbook in between).
//
//     bench_workbook_stage [rows]      rows also from TESSRA_BENCH_ROWS; 1,000,000 by default
//
// Each side runs in a child process of its own, so the peak memory printed is that side's alone.
// Prints, for example:
//   workbook_stage_xlsx rows=1000000 cols=8 load=9.10s floor=1.60s ratio_floor=5.69 appender=2.00s
//   ratio_appender=4.55 cells_per_s=879120 staged=12.30s peak_mb=180 floor_peak_mb=10 appender_peak_mb=150

#include "db/database.hpp"
#include "import/import.hpp"
#include "workbook/workbook.hpp"
#include "workbook_files.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

using namespace workbook_bench;

[[noreturn]] void die(const std::string& what, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error.c_str());
    std::_Exit(1);
}

db::Connection open_database(const fs::path& path) {
    auto database = db::Database::open(path.string());
    if (!database) {
        die("open " + path.string(), database.error().message);
    }
    auto conn = (*database)->connect();
    if (!conn) {
        die("connect", conn.error().message);
    }
    return *conn;
}

// What a child measured, in memory shared with the parent.
struct Timings {
    double floor = 0;
    double appender = 0;
    double load = 0;
    double staged = 0;
};

template <class F> long in_child(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    return usage.ru_maxrss / 1024;
}

// The staged texts of the sheet's first data rows, which the appender reference repeats.
std::vector<std::vector<std::string>> sample_rows(const fs::path& path, std::size_t wanted) {
    auto book = workbook::open(path);
    if (!book) {
        die("open", book.error());
    }
    auto sheet = (*book)->open_sheet(0);
    if (!sheet) {
        die("open sheet", sheet.error());
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<workbook::Cell> row;
    (void)(*sheet)->next_row(row); // the header
    while (rows.size() < wanted) {
        auto more = (*sheet)->next_row(row);
        if (!more || !*more) {
            break;
        }
        std::vector<std::string> texts;
        for (const auto& cell : row) {
            texts.push_back(import::to_text(cell));
        }
        rows.push_back(std::move(texts));
    }
    if (rows.empty()) {
        die("sample rows", "the sheet gave no data rows");
    }
    return rows;
}

void appender_reference(const fs::path& xlsx, const fs::path& dir, long rows, Timings& out) {
    const auto samples = sample_rows(xlsx, 1000);
    auto conn = open_database(dir / "appender.duckdb");
    const auto start = std::chrono::steady_clock::now();
    std::string definitions;
    for (int c = 0; c < columns; ++c) {
        definitions += std::string(c ? ", " : "") + "c" + std::to_string(c) + " VARCHAR";
    }
    if (auto created = conn.execute("CREATE TABLE t (" + definitions + ")"); !created) {
        die("create", created.error().message);
    }
    auto appender = db::Appender::create(conn, "main", "t");
    if (!appender) {
        die("appender", appender.error().message);
    }
    for (long r = 0; r < rows; ++r) {
        for (const auto& text : samples[static_cast<std::size_t>(r) % samples.size()]) {
            (void)appender->append(std::string_view(text));
        }
        if (auto ended = appender->end_row(); !ended) {
            die("append", ended.error().message);
        }
    }
    if (auto flushed = appender->flush(); !flushed) {
        die("flush", flushed.error().message);
    }
    out.appender = seconds_since(start);
}

void stage(const fs::path& xlsx, const fs::path& dir, Timings& out) {
    auto conn = open_database(dir / ".staging.duckdb");
    std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    // The last progress call comes when the last row is loaded; the rest is the suggestion.
    auto staged = import::stage_file(conn, xlsx.string(), std::nullopt, cancel,
                                     [&](std::uint64_t, std::uint64_t) { out.load = seconds_since(start); });
    out.staged = seconds_since(start);
    if (!staged) {
        die("stage", staged.error().message);
    }
}

} // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    if (argc > 1) {
        rows = std::stol(argv[1]);
    } else if (const char* env = std::getenv("TESSRA_BENCH_ROWS")) {
        rows = std::stol(env);
    }
    const fs::path dir = fs::temp_directory_path() / ("tessra-bench-stage-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path xlsx = dir / "big.xlsx";
    in_child([&] { write_xlsx(xlsx, rows); });

    auto* timings = static_cast<Timings*>(
        mmap(nullptr, sizeof(Timings), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (timings == MAP_FAILED) {
        die("mmap", "no shared memory");
    }
    *timings = Timings{};
    // The floor reads the file first, so every side finds it in the page cache. The floor and the
    // staging alternate, twice each, and the faster run of each counts: the machine's other work
    // only ever adds time, and it then falls on both sides alike.
    Timings t;
    long floor_peak = 0, appender_peak = 0, stage_peak = 0;
    for (int round = 0; round < 2; ++round) {
        *timings = Timings{};
        floor_peak = std::max(
            floor_peak, in_child([&] { timings->floor = floor_seconds(xlsx, "xl/worksheets/sheet1.xml"); }));
        if (round == 0) {
            appender_peak = in_child([&] { appender_reference(xlsx, dir, rows, *timings); });
            t.appender = timings->appender;
        }
        fs::remove(dir / ".staging.duckdb");
        fs::remove(dir / ".staging.duckdb.wal");
        stage_peak = std::max(stage_peak, in_child([&] { stage(xlsx, dir, *timings); }));
        if (round == 0 || timings->floor < t.floor) {
            t.floor = timings->floor;
        }
        if (round == 0 || timings->load < t.load) {
            t.load = timings->load;
            t.staged = timings->staged;
        }
    }

    std::printf("workbook_stage_xlsx rows=%ld cols=%d load=%.2fs floor=%.2fs ratio_floor=%.2f appender=%.2fs "
                "ratio_appender=%.2f cells_per_s=%.0f staged=%.2fs peak_mb=%ld floor_peak_mb=%ld "
                "appender_peak_mb=%ld\n",
                rows, columns, t.load, t.floor, t.load / t.floor, t.appender, t.load / t.appender,
                static_cast<double>(rows) * columns / t.load, t.staged, stage_peak, floor_peak,
                appender_peak);
    munmap(timings, sizeof(Timings));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
