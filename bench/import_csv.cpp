// Import of a generated CSV file (stage + commit, as the import wizard does it) against the engine
// loading the same file into a file database with CREATE TABLE ... AS SELECT * FROM read_csv(...).
//
//     bench_import_csv [rows]        rows also from TESSRA_BENCH_ROWS; 10,000,000 (about 1 GB) by default
//
// Each side runs in a child process of its own, so the peak memory printed is that side's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/names.hpp"
#include "db/database.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message.c_str());
    std::exit(1);
}

template <class T> T must(Result<T> r, const std::string& what) {
    if (!r) {
        die(what, r.error());
    }
    return std::move(*r);
}

void must(Result<> r, const std::string& what) {
    if (!r) {
        die(what, r.error());
    }
}

double cpu_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

db::Connection open(const fs::path& path) {
    auto database = must(db::Database::open(path.string()), "open " + path.string());
    return must(database->connect(), "connect");
}

// Eight columns: integers, decimals, dates in two spellings and text.
void generate(const fs::path& csv, std::uint64_t rows) {
    auto conn = open("");
    must(conn.execute(
             "COPY (SELECT i AS id, (i * 7919) % 1000003 AS quantity, "
             "round(((i * 104729) % 10000000) / 100.0, 2) AS amount, "
             "round(((i * 31) % 100000) / 1000.0, 3) AS rate, "
             "DATE '2000-01-01' + CAST(i % 9000 AS INTEGER) AS posted, "
             "strftime(DATE '2010-01-01' + CAST((i * 13) % 5000 AS INTEGER), '%d/%m/%Y') AS due, "
             "'customer ' || ((i * 17) % 250000) AS customer, "
             "'note for row ' || i || CASE WHEN i % 3 = 0 THEN ' with some more words' ELSE '' END AS memo "
             "FROM range(" +
             std::to_string(rows) + ") r(i)) TO " + names::quote_literal(csv.string()) + " (HEADER)"),
         "generate");
}

void ours(const fs::path& csv, const fs::path& dir) {
    const fs::path staging_db = dir / ".staging.duckdb";
    std::atomic<bool> cancel{false};
    staging::StagedImport staged;
    {
        auto conn = open(staging_db);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_now();
        staged = must(
            import::stage_file(conn, csv.string(), std::nullopt, cancel, [](std::uint64_t, std::uint64_t) {}),
            "stage");
        must(conn.execute("CHECKPOINT"), "checkpoint");
        std::printf("  ours: staged in %.2fs (cpu %.2fs)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                    cpu_now() - c0);
    }
    {
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = cpu_now();
        auto folder = open(dir / "folder.duckdb");
        auto committed =
            must(staging::commit_attached(folder, staging_db.string(), staged.staging_id,
                                          staged.suggested_table, staging::default_specs(staged.columns)),
                 "commit");
        std::printf("  ours: %llu rows, kinds:", static_cast<unsigned long long>(committed.meta.row_count));
        for (const auto& c : committed.meta.columns) {
            std::printf(" %s", c.sql_type.c_str());
        }
        std::printf("\n");
        must(folder.execute("CHECKPOINT"), "checkpoint");
        std::printf("  ours: committed in %.2fs (cpu %.2fs)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count(),
                    cpu_now() - c1);
    }
    auto conn = open(staging_db);
    must(staging::discard(conn, staged.staging_id), "discard");
}

void reference(const fs::path& csv, const fs::path& dir) {
    auto conn = open(dir / "reference.duckdb");
    must(conn.execute("CREATE TABLE t AS SELECT * FROM read_csv(" + names::quote_literal(csv.string()) + ")"),
         "reference");
    must(conn.execute("CHECKPOINT"), "checkpoint");
}

struct Run {
    double seconds;
    double cpu_seconds;
    long peak_kb;
};

template <class F> Run in_child(F body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    return {seconds, cpu, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t rows = 10'000'000;
    if (argc > 1) {
        rows = std::strtoull(argv[1], nullptr, 10);
    } else if (const char* env = std::getenv("TESSRA_BENCH_ROWS")) {
        rows = std::strtoull(env, nullptr, 10);
    }
    const fs::path dir = fs::temp_directory_path() / ("tessra_bench_import_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path csv = dir / "generated.csv";
    in_child([&] { generate(csv, rows); });
    const auto bytes = fs::file_size(csv);

    // The reference reads the file first, so both sides find it in the page cache. The sides then
    // alternate, twice each, each on databases of its own made afresh, and the faster run of each
    // counts: the machine's other work only ever adds time, and it then falls on both sides alike.
    auto fresh = [&] {
        for (const char* name : {"reference.duckdb", "folder.duckdb", ".staging.duckdb"}) {
            fs::remove(dir / name);
            fs::remove(dir / (std::string(name) + ".wal"));
        }
    };
    Run ref{}, our{};
    for (int round = 0; round < 2; ++round) {
        fresh();
        const Run r = in_child([&] { reference(csv, dir); });
        fresh();
        const Run o = in_child([&] { ours(csv, dir); });
        if (round == 0 || r.seconds < ref.seconds) {
            ref = r;
        }
        if (round == 0 || o.seconds < our.seconds) {
            our = o;
        }
    }
    // CPU time is printed beside the wall time because it tells more on a busy machine.
    std::printf("import_csv rows=%llu size=%.0fMB ours=%.2fs reference=%.2fs ratio=%.2f cpu_ours=%.2fs "
                "cpu_reference=%.2fs cpu_ratio=%.2f peak_ours=%ldMB peak_reference=%ldMB\n",
                static_cast<unsigned long long>(rows), bytes / 1e6, our.seconds, ref.seconds,
                our.seconds / ref.seconds, our.cpu_seconds, ref.cpu_seconds,
                our.cpu_seconds / ref.cpu_seconds, our.peak_kb / 1024, ref.peak_kb / 1024);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
