#include "export/records.hpp"

#include <array>

#include "base/names.hpp"
#include "base/text.hpp"

namespace export_ {

std::string_view format_name(ExportFormat format) { return json::variant_name(format); }

ExportFormat format_from_path(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) {
        return ExportFormat::csv;
    }
    ext.erase(0, 1); // the leading full stop
    if (names::equal_ignore_ascii_case(ext, "txt") || names::equal_ignore_ascii_case(ext, "tsv")) {
        return ExportFormat::txt;
    }
    if (names::equal_ignore_ascii_case(ext, "xlsx")) {
        return ExportFormat::xlsx;
    }
    if (names::equal_ignore_ascii_case(ext, "json")) {
        return ExportFormat::json;
    }
    return ExportFormat::csv;
}

Kind kind_of(std::string_view sql_type) {
    static constexpr std::array<std::string_view, 10> integers{"TINYINT", "SMALLINT", "INTEGER",   "BIGINT",
                                                               "HUGEINT", "UTINYINT", "USMALLINT", "UINTEGER",
                                                               "UBIGINT", "UHUGEINT"};
    static constexpr std::array<std::string_view, 3> floats{"REAL", "FLOAT", "DOUBLE"};
    static constexpr std::array<std::string_view, 5> timestamps{"TIMESTAMP", "DATETIME", "TIMESTAMP_S",
                                                                "TIMESTAMP_MS", "TIMESTAMP_NS"};
    const std::string name = text::ascii_upper(sql_type);
    auto in = [&](const auto& list) {
        for (std::string_view n : list) {
            if (n == name) {
                return true;
            }
        }
        return false;
    };
    if (in(integers)) {
        return Kind::integer;
    }
    if (in(floats) || (name.size() >= 7 && (name.starts_with("DECIMAL") || name.starts_with("NUMERIC")))) {
        return Kind::floating;
    }
    if (name == "BOOLEAN") {
        return Kind::boolean;
    }
    if (name == "DATE") {
        return Kind::date;
    }
    if (in(timestamps)) {
        return Kind::timestamp;
    }
    return Kind::text;
}

nlohmann::ordered_json to_json(const ExportResult& result) {
    nlohmann::ordered_json out;
    out["path"] = result.path;
    out["rows"] = result.rows;
    out["sheets"] = result.sheets;
    out["truncated_cells"] = result.truncated_cells;
    return out;
}

nlohmann::ordered_json progress_json(std::uint64_t rows) {
    nlohmann::ordered_json out;
    out["rows"] = rows;
    return out;
}

Error failed(bool cancelled, const Error& engine_error) {
    if (cancelled) {
        return Error{"Export cancelled"};
    }
    return Error{text::format("Export failed: {}", engine_error.message)};
}

} // namespace export_
