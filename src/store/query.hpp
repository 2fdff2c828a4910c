#pragma once
// Table references and the metadata queries everything else builds on. All queries run on the
// caller's connection and see only the folder's own database, never an attached one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "db/database.hpp"

// A table as schema and name: "_results.r_<digits>" names a session result, anything else a table
// of "main", taken exactly as written.
struct TableRef {
    std::string schema;
    std::string name;

    static TableRef parse(std::string_view text);
    static TableRef main(std::string_view name);
    static TableRef result(std::string_view name);

    bool is_result() const { return schema == "_results"; }
    // "Sales" or "_results.r_12"; parse(id()) gives the reference back.
    std::string id() const;
    // Both parts always quoted: "main"."Sales".
    std::string sql() const;
};

struct ColumnInfo {
    std::string name;
    std::string sql_type;
};

struct TableMeta {
    std::string table; // as the caller passed it
    std::uint64_t row_count = 0;
    std::vector<ColumnInfo> columns;
};

void to_json(nlohmann::ordered_json& j, const ColumnInfo& column);
void to_json(nlohmann::ordered_json& j, const TableMeta& meta);

namespace query {

// Tables of "main", ordered by lower-cased name.
Result<std::vector<std::string>> list_tables(db::Connection& conn);
// "Table '{}' not found", or "Result '{}' is no longer available ..." for a session result.
// Column lists of folder tables are remembered per engine until `forget_columns`, which every
// change to a table's columns, name or existence must be followed by.
Result<std::vector<ColumnInfo>> columns(db::Connection& conn, std::string_view table);
void forget_columns(db::Database& database);
Result<std::uint64_t> row_count(db::Connection& conn, std::string_view table);
Result<TableMeta> table_meta(db::Connection& conn, std::string_view table);

// The first column of every row as text; a non-text value (NULL included) fails the whole read.
Result<std::vector<std::string>> collect_strings(const db::QueryResult& rows);
Result<std::vector<std::string>> collect_strings(db::Statement& statement);

} // namespace query
