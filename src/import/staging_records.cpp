// The import records as the interface receives them: compact JSON, keys in a fixed order, every
// key present and null where a value is absent.
#include <nlohmann/json.hpp>

#include "import/staging.hpp"

namespace staging {

namespace {

// Turns the import records into ordered JSON objects. Each to_json starts a new object and assigns
// its keys one by one, and that order of assignment is the order of the output. Nested records are
// converted by the library through the overloads for their own types, so a staged import brings in
// its columns and reading options. Optional text goes through one helper.
nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

void to_json(nlohmann::ordered_json& out, const StagedColumn& value) {
    out = nlohmann::ordered_json::object();
    out["source"] = value.source;
    out["suggested_name"] = value.suggested_name;
    // The kind is written as the text of its name.
    out["suggested_kind"] = value.suggested_kind.name();
    out["suggested_format"] = optional_text(value.suggested_format);
    out["samples"] = value.samples;
    out["blank_count"] = value.blank_count;
    out["excel_error_count"] = value.excel_error_count;
    out["original_name"] = optional_text(value.original_name);
}

void to_json(nlohmann::ordered_json& out, const StagedImport& value) {
    out = nlohmann::ordered_json::object();
    out["staging_id"] = value.staging_id;
    out["file_path"] = value.file_path;
    out["sheet"] = optional_text(value.sheet);
    out["row_count"] = value.row_count;
    out["suggested_table"] = value.suggested_table;
    // Each column goes through the StagedColumn overload; an empty list becomes [].
    out["columns"] = value.columns;
    out["read_as"] = value.read_as;
}

void to_json(nlohmann::ordered_json& out, const ReadAs& value) {
    out = nlohmann::ordered_json::object();
    out["delimiter"] = optional_text(value.delimiter);
    out["quote"] = optional_text(value.quote);
    out["encoding"] = optional_text(value.encoding);
    out["skip_rows"] = value.skip_rows;
    out["header"] = value.header;
    out["decimal_separator"] = value.decimal_separator;
}

void to_json(nlohmann::ordered_json& out, const StagedPreview& value) {
    out = nlohmann::ordered_json::object();
    out["columns"] = value.columns;
    // Starting from an array makes a preview without rows give [] and not null. A row of "a" and
    // an unset cell becomes ["a", null].
    auto rows = nlohmann::ordered_json::array();
    for (const auto& row : value.rows) {
        auto cells = nlohmann::ordered_json::array();
        for (const auto& cell : row) {
            cells.push_back(optional_text(cell));
        }
        rows.push_back(std::move(cells));
    }
    out["rows"] = std::move(rows);
}

void to_json(nlohmann::ordered_json& out, const BlankedValues& value) {
    out = nlohmann::ordered_json::object();
    out["column"] = value.column;
    out["count"] = value.count;
}

void to_json(nlohmann::ordered_json& out, const CommittedImport& value) {
    // This assignment replaces the whole of out, so it must come before "blanked" is added. The
    // table's own keys stay at the top level, with "blanked" beside them.
    out = value.meta;
    out["blanked"] = value.blanked;
}

} // namespace staging
