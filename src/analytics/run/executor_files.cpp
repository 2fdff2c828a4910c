// Command output to files: a TO file's table is written beside the target under a temporary name
// and moved onto the target only when complete.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "analytics/run/executor.hpp"
#include "analytics/run/results.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "export/export.hpp"
#include "export/target.hpp"

namespace analytics::executor {
namespace {

namespace fs = std::filesystem;
using error::CommandError;

using analytics::error::general;

// Unique within the process even for exports into one directory in the same millisecond; the
// process id keeps processes apart.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> sequence{0};
    // The file goes into the target's own directory because the later rename works only within one
    // file system.
    return target.parent_path() / text::format(".quarn-export-{}-{}-{}.tmp", static_cast<long>(::getpid()),
                                               names::now_ms(), sequence.fetch_add(1));
}

// Puts the whole output into one SELECT, copies it to the temporary file and renames that over the
// target. A failure at any step before the rename leaves an existing target as it was.
std::expected<void, CommandError> write_delimited(db::Connection& conn, const TableRef& table,
                                                  const fs::path& target, bool append) {
    if (!unicode::is_valid_utf8(target.string())) {
        return general("Export path must be UTF-8");
    }
    const std::string extension = target.extension().string();
    // Tabs for `.txt` and `.tsv` in any letter case, so `Report.TSV` gets tabs; any other
    // extension gets commas. An append reads the old file with the same delimiter.
    const bool tabs = extension.size() == 4 && (names::equal_ignore_ascii_case(extension, ".txt") ||
                                                names::equal_ignore_ascii_case(extension, ".tsv"));
    const std::string delimiter = names::quote_literal(tabs ? "\t" : ",");
    std::string source = "SELECT * FROM " + table.sql();
    std::error_code ec;
    // Appending rewrites the file: its old rows and the new ones go into the temporary file
    // together. Columns are matched by name, so a file with a, b and a table with b, c give a, b,
    // c, with NULL where a side lacks the column. A target that does not exist yet is written as a
    // plain export.
    if (append && fs::exists(target, ec)) {
        source = text::format("SELECT * FROM read_csv({}, header=true, delim={}) UNION ALL BY NAME ({})",
                              names::quote_literal(target.string()), delimiter, source);
    }
    // Recorded in the data folder while it exists, so that a start after a kill removes it.
    const export_::RecordedTemporary recorded(temporary_beside(target));
    const fs::path& temporary = recorded.path();
    if (!unicode::is_valid_utf8(temporary.string())) {
        return general("Export path must be UTF-8");
    }
    auto copied = conn.execute(text::format("COPY ({}) TO {} (FORMAT CSV,HEADER true,DELIMITER {})", source,
                                            names::quote_literal(temporary.string()), delimiter));
    if (!copied) {
        fs::remove(temporary, ec);
        return general(text::format("Export failed: {}", table_names::engine_text(copied.error())));
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        // A separate code keeps the removal from overwriting `ec`, whose message is reported next.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return general(text::format("Export rename failed: {}", ec.message()));
    }
    return {};
}

} // namespace

std::expected<void, CommandError> export_file(db::Connection& conn, std::string_view key,
                                              const TableRef& table, std::string_view path, bool append) {
    fs::path target(path);
    // A relative path starts at the folder database's directory: key `/data/shop/main.db` and path
    // `out/q1.csv` give `/data/shop/out/q1.csv`. A key without a directory falls back to the
    // working directory.
    if (!target.is_absolute()) {
        fs::path dir = fs::path(key).parent_path();
        target = (dir.empty() ? fs::path(".") : dir) / target;
    }
    // Must come before either writer, since both end by writing to the target.
    TRY(export_::refuse_application_file(target, path));
    const export_::ExportFormat format = export_::format_from_path(target);
    if (format == export_::ExportFormat::csv || format == export_::ExportFormat::txt) {
        return write_delimited(conn, table, target, append);
    }
    // Only delimited files can be merged with their old rows, through `read_csv` above.
    if (append) {
        return general("APPEND works only with CSV or TXT exports");
    }
    auto written = export_::export_whole_table(conn, table.id(), target);
    if (!written) {
        return general(text::format("Export failed: {}", written.error().message));
    }
    return {};
}

} // namespace analytics::executor
