#pragma once
// What every export shares: the file forms, the value class of a column, the reply and progress
// records, and the wording of engine failures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "json/read.hpp"

namespace export_ {

enum class ExportFormat { csv, txt, xlsx, json };

// The JSON string of the format, which is also the extension an export adds to a bare path.
std::string_view format_name(ExportFormat format);
// The format an output file's extension asks for (ASCII case ignored); csv for anything else.
ExportFormat format_from_path(const std::filesystem::path& path);

// The value class of a column, from its engine type name.
enum class Kind { integer, floating, boolean, date, timestamp, time, text };
Kind kind_of(std::string_view sql_type);

struct ExportResult {
    std::string path;
    std::uint64_t rows = 0;
    std::uint32_t sheets = 1;
    std::uint64_t truncated_cells = 0;
};
nlohmann::ordered_json to_json(const ExportResult& result);

// The payload of "export-progress".
nlohmann::ordered_json progress_json(std::uint64_t rows);

// An engine error met while writing: "Export cancelled" once a cancel was asked for, because the
// interrupt is what made the statement fail.
Error failed(bool cancelled, const Error& engine_error);

} // namespace export_

template <> struct json::Reader<export_::ExportFormat> : json::EnumReader<export_::ExportFormat> {
    static constexpr std::array<std::string_view, 4> names{"csv", "txt", "xlsx", "json"};
};
