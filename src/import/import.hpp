#pragma once
// Bringing a file into the system: the file kind, staging a file (delimited text or one workbook
// sheet) as text columns, and the direct imports of a file or of JSON rows into a folder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "convert/column_kind.hpp"
#include "db/database.hpp"
#include "import/staging.hpp"
#include "store/query.hpp"
#include "workbook/cell.hpp"

namespace import {

enum class FileKind { Workbook, Csv };

struct ImportProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
void to_json(nlohmann::ordered_json& out, const ImportProgress& value);

// One column of a table made from JSON rows.
struct RowColumn {
    std::string name;
    ColumnKind kind;
    std::optional<std::string> format;
};

// Called on the staging thread with (done, total).
using ProgressFn = std::function<void(std::uint64_t, std::uint64_t)>;

// What the workbook half of a staging hands back.
struct StagedSheet {
    std::vector<std::uint64_t> error_counts;
    std::string sheet;
    // The header row's text of each staged column, in column order; empty without a header row.
    std::vector<std::string> header_texts;
};

Result<FileKind> detect_kind(std::string_view path);
Result<std::vector<std::string>> list_sheets(std::string_view path);

// Stages the file on the connection's database; the caller holds the import slot.
Result<staging::StagedImport> stage_file(db::Connection& conn, std::string_view path,
                                         std::optional<std::string_view> sheet,
                                         const std::atomic<bool>& cancel, const ProgressFn& progress,
                                         const staging::ReadOptions& options = {});
Result<std::vector<std::uint64_t>> stage_csv(db::Connection& conn, std::string_view staging_id,
                                             std::string_view path, const std::atomic<bool>& cancel,
                                             const ProgressFn& progress,
                                             const staging::ReadOptions& options = {});

// One name per column of a sheet, all different ignoring ASCII case; a blank header cell (or a
// position past the end of the header) is named "col_" and its 1-based position.
std::vector<std::string> column_names(const std::vector<workbook::Cell>& header, std::size_t column_count);
// The text a staged column stores for one workbook cell.
std::string to_text(const workbook::Cell& cell);

// The workbook half (the spreadsheet reader's side): the sheet names of a workbook, and the
// loading of one sheet into the staged table.
Result<std::vector<std::string>> workbook_sheets(std::string_view path);
// Rows above the header (counted from the first row holding a value) are skipped; without a header
// row the columns are named col_1, col_2, ... and the first row is data.
Result<StagedSheet> stage_workbook(db::Connection& conn, std::string_view staging_id, std::string_view path,
                                   std::optional<std::string_view> sheet, const std::atomic<bool>& cancel,
                                   const ProgressFn& progress, const staging::ReadOptions& options = {});

// Stage inside the folder database and commit at once with every suggestion as it comes.
Result<TableMeta> import_file(db::Connection& conn, std::string_view path,
                              std::optional<std::string_view> sheet, const std::atomic<bool>& cancel,
                              const ProgressFn& progress);
// `rows` is a JSON array of objects, one per row.
Result<TableMeta> import_rows(db::Connection& conn, std::string_view table_name,
                              const std::vector<RowColumn>& columns, const nlohmann::json& rows);

} // namespace import
