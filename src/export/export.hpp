#pragma once
// Export of a table or a grid selection to a file: the target is checked, the rows are written to
// a temporary file beside it, and only a finished file is moved onto the target.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "export/records.hpp"
#include "export/xlsx.hpp"
#include "grid/query_engine_model.hpp"
#include "json/read.hpp"

namespace export_ {

struct ExportRequest {
    std::string path;
    ExportFormat format = ExportFormat::csv;
    query_engine::QueryModel query;
    std::optional<std::vector<std::uint64_t>> record_numbers;
    std::optional<std::vector<std::string>> headers;
    std::optional<std::string> delimiter;
    bool include_header = true;
    bool guard_formulas = false;
};

// The export command's work on a resolved table name. `progress` hears the rows written so far.
Result<ExportResult> export_table(db::Connection& conn, const std::string& table,
                                  const ExportRequest& request, const std::atomic<bool>& cancel,
                                  const Progress& progress);

// A whole table in rowid order, to the format the target's extension names; for the command
// language's output files. Runs beside an interface export and cannot be cancelled.
Result<ExportResult> export_whole_table(db::Connection& conn, const std::string& table,
                                        const std::filesystem::path& target);

} // namespace export_

template <> struct json::Reader<export_::ExportRequest> {
    static json::Read<export_::ExportRequest> read(const json::Value& v);
};
