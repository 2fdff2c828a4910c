// Export of a table to csv and json (the export command's path: plan, COPY into a temporary file,
// rename) against the engine's own COPY ... ORDER BY rowid of the same rows into a file.
//
//     bench_export_delimited [rows]     rows also from TESSRA_BENCH_ROWS; 10,000,000 by default
//
// Every side runs in a child process of its own, so the peak memory printed is that side's alone;
// ours also runs on a table a tenth the size, to show that its memory does not follow the rows.
#include <atomic>

#include "base/names.hpp"
#include "bench_support.hpp"
#include "export/export.hpp"

namespace {

using namespace bench;

void generate(const fs::path& db_path, std::uint64_t rows) {
    auto conn = open(db_path);
    const std::string select = "SELECT i AS id, (i * 104729 % 10000000) / 100.0 AS amount, "
                               "CAST((i * 7919) % 1000003 AS DECIMAL(18,2)) AS price, "
                               "'customer ' || ((i * 17) % 250000) AS customer, "
                               "DATE '2000-01-01' + CAST(i % 9000 AS INTEGER) AS posted, "
                               "TIMESTAMP '2020-01-01 00:00:00' + to_seconds(i) AS stamp, "
                               "i % 3 = 0 AS flag FROM range(";
    must(conn.execute("CREATE TABLE t AS " + select + std::to_string(rows) + ") r(i)"), "generate");
    must(conn.execute("CREATE TABLE small AS " + select + std::to_string(rows / 10) + ") r(i)"), "generate");
    must(conn.execute("CHECKPOINT"), "checkpoint");
}

Run ours(const fs::path& db_path, const std::string& table, const fs::path& target,
         export_::ExportFormat format) {
    return in_child([&] {
        auto conn = open(db_path);
        export_::ExportRequest request;
        request.path = target.string();
        request.format = format;
        std::atomic<bool> never{false};
        return timed([&] { must(export_::export_table(conn, table, request, never, {}), "export"); });
    });
}

Run reference(const fs::path& db_path, const fs::path& target, const std::string& options) {
    return in_child([&] {
        auto conn = open(db_path);
        return timed([&] {
            must(conn.execute("COPY (SELECT * FROM t ORDER BY rowid) TO " +
                              names::quote_literal(target.string()) + " (" + options + ")"),
                 "reference");
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_export_delimited");
    const fs::path db_path = dir.path / "folder.duckdb";
    in_child([&] {
        generate(db_path, rows);
        return 0.0;
    });

    struct Case {
        const char* name;
        export_::ExportFormat format;
        const char* options;
    };
    for (const Case& c : {Case{"csv", export_::ExportFormat::csv, "FORMAT CSV, HEADER true"},
                          Case{"json", export_::ExportFormat::json, "FORMAT JSON, ARRAY true"}}) {
        const fs::path ref_file = dir.path / (std::string("reference.") + c.name);
        const fs::path our_file = dir.path / (std::string("ours.") + c.name);
        // The reference goes first so both sides find the table in the page cache.
        const Run ref = reference(db_path, ref_file, c.options);
        const Run our = ours(db_path, "t", our_file, c.format);
        const Run tenth = ours(db_path, "small", our_file, c.format);
        std::printf("export_%s rows=%llu size=%.0fMB ours=%.2fs reference=%.2fs ratio=%.2f peak_ours=%ldMB "
                    "peak_ours_tenth_rows=%ldMB peak_reference=%ldMB\n",
                    c.name, static_cast<unsigned long long>(rows), fs::file_size(ref_file) / 1e6, our.seconds,
                    ref.seconds, our.seconds / ref.seconds, our.peak_kb / 1024, tenth.peak_kb / 1024,
                    ref.peak_kb / 1024);
        fs::remove(ref_file);
        fs::remove(our_file);
    }
    return 0;
}
