#include "export/records.hpp"

#include <array>

#include "text.hpp"

namespace export_ {

namespace {

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) { return ascii_upper(a) == ascii_upper(b); }

} // namespace

std::string_view format_name(ExportFormat format) { return json::variant_name(format); }

ExportFormat format_from_path(const std::filesystem::path &path) {
    std::string ext = path.extension().string();
    if (ext.empty()) {
        return ExportFormat::csv;
    }
    ext.erase(0, 1); // the leading full stop
    if (ascii_iequals(ext, "txt") || ascii_iequals(ext, "tsv")) {
        return ExportFormat::txt;
    }
    if (ascii_iequals(ext, "xlsx")) {
        return ExportFormat::xlsx;
    }
    if (ascii_iequals(ext, "json")) {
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
    const std::string name = ascii_upper(sql_type);
    auto in = [&](const auto &list) {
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

nlohmann::ordered_json to_json(const ExportResult &result) {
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

Error failed(bool cancelled, const Error &engine_error) {
    if (cancelled) {
        return Error{"Export cancelled"};
    }
    return Error{text::format("Export failed: {}", engine_error.message)};
}

} // namespace export_
