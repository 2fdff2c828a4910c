// Export of a table to xlsx (the export command's path: rows streamed from the engine and typed
// from their text into constant-memory worksheets) against a bare libxlsxwriter loop that writes
// the same cells, computed in place, into a workbook with the same options and formats.
//
//     bench_export_xlsx [rows]     rows also from TESSRA_BENCH_ROWS; 10,000,000 by default
//
// Every side runs in a child process of its own; ours also runs on a table a tenth the size, to
// show that its memory does not follow the rows: what grows is the engine's cache of the table's
// blocks (table_MB is the database file), which a bare scan of the same statement shows as well.
#include <xlsxwriter.h>

#include <atomic>
#include <cmath>

#include "bench_support.hpp"
#include "export/export.hpp"

namespace {

using namespace bench;

constexpr const char* columns = "SELECT i AS id, (i * 104729 % 10000000) / 100.0 AS amount, "
                                "CAST((i * 7919) % 1000003 AS DECIMAL(18,2)) AS price, "
                                "'customer ' || ((i * 17) % 250000) AS customer, "
                                "DATE '2000-01-01' + CAST(i % 9000 AS INTEGER) AS posted, "
                                "TIMESTAMP '2020-01-01 00:00:00' + to_seconds(i) AS stamp, "
                                "i % 3 = 0 AS flag FROM range(";

void generate(const fs::path& db_path, std::uint64_t rows) {
    auto conn = open(db_path);
    must(conn.execute(std::string("CREATE TABLE t AS ") + columns + std::to_string(rows) + ") r(i)"),
         "generate");
    must(conn.execute(std::string("CREATE TABLE small AS ") + columns + std::to_string(rows / 10) + ") r(i)"),
         "generate");
    must(conn.execute("CHECKPOINT"), "checkpoint");
}

Run ours(const fs::path& db_path, const std::string& table, const fs::path& target) {
    return in_child([&] {
        auto conn = open(db_path);
        export_::ExportRequest request;
        request.path = target.string();
        request.format = export_::ExportFormat::xlsx;
        std::atomic<bool> never{false};
        return timed([&] { must(export_::export_table(conn, table, request, never, {}), "export"); });
    });
}

// The engine alone streaming the statement the export runs, every cell read and dropped: its peak
// is what the engine keeps (the table's blocks among it), whatever the workbook side does.
Run engine_scan(const fs::path& db_path) {
    return in_child([&] {
        auto conn = open(db_path);
        return timed([&] {
            auto statement = must(conn.prepare("SELECT CAST(id AS VARCHAR), CAST(amount AS VARCHAR), "
                                               "CAST(price AS VARCHAR), CAST(customer AS VARCHAR), "
                                               "CAST(posted AS VARCHAR), CAST(stamp AS VARCHAR), "
                                               "CAST(flag AS VARCHAR) FROM \"main\".\"t\""),
                                  "prepare");
            auto stream = must(statement.stream(), "stream");
            while (must(stream.next(), "next")) {
            }
        });
    });
}

// The same cells as the table holds, without an engine: what the workbook writer alone costs.
Run bare(const fs::path& target, std::uint64_t rows) {
    return in_child([&] {
        return timed([&] {
            const std::string tmpdir = target.parent_path().string();
            lxw_workbook_options options{};
            options.constant_memory = LXW_TRUE;
            options.tmpdir = const_cast<char*>(tmpdir.c_str());
            options.use_zip64 = LXW_TRUE;
            lxw_workbook* book = workbook_new_opt(target.c_str(), &options);
            lxw_format* bold = workbook_add_format(book);
            format_set_bold(bold);
            lxw_format* date = workbook_add_format(book);
            format_set_num_format(date, "yyyy-mm-dd");
            lxw_format* stamp = workbook_add_format(book);
            format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
            const char* headers[] = {"id", "amount", "price", "customer", "posted", "stamp", "flag"};
            lxw_worksheet* sheet = nullptr;
            std::uint32_t row = 0;
            int sheets = 0;
            char text[64];
            for (std::uint64_t i = 0; i < rows; ++i) {
                if (sheet == nullptr || row >= LXW_ROW_MAX) {
                    ++sheets;
                    const std::string name = sheets == 1 ? "Data" : "Data " + std::to_string(sheets);
                    sheet = workbook_add_worksheet(book, name.c_str());
                    for (lxw_col_t c = 0; c < 7; ++c) {
                        worksheet_write_string(sheet, 0, c, headers[c], bold);
                    }
                    worksheet_freeze_panes(sheet, 1, 0);
                    row = 1;
                }
                worksheet_write_number(sheet, row, 0, static_cast<double>(i), nullptr);
                worksheet_write_number(sheet, row, 1, static_cast<double>(i * 104729 % 10000000) / 100.0,
                                       nullptr);
                worksheet_write_number(sheet, row, 2, static_cast<double>((i * 7919) % 1000003), nullptr);
                std::snprintf(text, sizeof text, "customer %llu",
                              static_cast<unsigned long long>((i * 17) % 250000));
                worksheet_write_string(sheet, row, 3, text, nullptr);
                worksheet_write_number(sheet, row, 4, 36526.0 + static_cast<double>(i % 9000), date);
                worksheet_write_number(sheet, row, 5, 43831.0 + static_cast<double>(i) / 86400.0, stamp);
                worksheet_write_boolean(sheet, row, 6, i % 3 == 0, nullptr);
                ++row;
            }
            if (workbook_close(book) != LXW_NO_ERROR) {
                std::fprintf(stderr, "bare workbook failed\n");
                std::exit(1);
            }
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_export_xlsx");
    const fs::path db_path = dir.path / "folder.duckdb";
    in_child([&] {
        generate(db_path, rows);
        return 0.0;
    });
    const fs::path bare_file = dir.path / "bare.xlsx";
    const fs::path our_file = dir.path / "ours.xlsx";
    const Run ref = bare(bare_file, rows);
    const Run our = ours(db_path, "t", our_file);
    const Run tenth = ours(db_path, "small", dir.path / "tenth.xlsx");
    const Run scan = engine_scan(db_path);
    std::printf(
        "export_xlsx rows=%llu size=%.0fMB ours=%.2fs bare_libxlsxwriter=%.2fs ratio=%.2f peak_ours=%ldMB "
        "peak_ours_tenth_rows=%ldMB peak_engine_scan=%ldMB peak_bare=%ldMB table_MB=%.0f\n",
        static_cast<unsigned long long>(rows), fs::file_size(our_file) / 1e6, our.seconds, ref.seconds,
        our.seconds / ref.seconds, our.peak_kb / 1024, tenth.peak_kb / 1024, scan.peak_kb / 1024,
        ref.peak_kb / 1024, fs::file_size(db_path) / 1e6);
    return 0;
}
