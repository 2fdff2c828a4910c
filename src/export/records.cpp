#include "export/records.hpp"

#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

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
    const db::SqlType type = db::classify(sql_type);
    switch (type.family) {
    case db::TypeFamily::integer:
        return Kind::integer;
    case db::TypeFamily::decimal:
    case db::TypeFamily::floating:
        return Kind::floating;
    case db::TypeFamily::boolean:
        return Kind::boolean;
    case db::TypeFamily::date:
        return Kind::date;
    case db::TypeFamily::timestamp:
        // Only a time stamp without its zone becomes a date-time cell; one with its zone stays text.
        return type.with_time_zone ? Kind::text : Kind::timestamp;
    case db::TypeFamily::time:
        // A time of day becomes a spreadsheet time, so it sorts and sums as one; with its zone it
        // stays text, as a time stamp with its zone does.
        return type.with_time_zone ? Kind::text : Kind::time;
    default:
        return Kind::text;
    }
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
