#pragma once
// The table catalogue of a folder database (`_meta.tables`): a stable id, the provenance, a
// description and tags for every table of "main". It follows the tables: rows match tables by name
// ignoring case, unseen tables are registered as "unknown", rows of vanished tables go at listing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

// What the creator of a table records about it.
struct CatalogRecord {
    std::string kind; // "import", "command", "result", "rows" or "unknown"
    std::optional<std::string> file;
    std::optional<std::string> table;
    std::optional<std::string> command;
    std::optional<std::string> original_name;
    std::optional<std::string> description;
    // The column that numbers duplicate groups, for a table a command made with one.
    std::optional<std::string> group_column;
};

struct TableSource {
    std::string kind;
    std::optional<std::string> file;
    std::optional<std::string> table;
    std::optional<std::string> command;
    std::optional<std::string> group_column;
};

// The interface's record of one table.
struct TableInfo {
    std::string id;
    std::string name;
    std::uint64_t row_count = 0;
    std::vector<ColumnInfo> columns;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    std::optional<std::string> original_name;
    TableSource source;
    std::optional<std::uint64_t> created_at;
    std::optional<std::uint64_t> updated_at;
};

// The edit of "update_table"; an absent part stays unchanged.
struct TableUpdate {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> tags;
};

void to_json(nlohmann::ordered_json& j, const TableSource& source);
void to_json(nlohmann::ordered_json& j, const TableInfo& info);

namespace catalog {

// One catalogue row as stored.
struct Row {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> tags;
    std::optional<std::string> original_name;
    std::optional<std::string> source_kind;
    std::optional<std::string> source_file;
    std::optional<std::string> source_table;
    std::optional<std::string> command;
    std::optional<std::int64_t> created_at;
    std::optional<std::int64_t> updated_at;
    std::optional<std::string> group_column;
};

// "_meta".tables
std::string meta_table();
// Creates what is missing; idempotent; gives rows of older catalogues their ids.
Result<> ensure(db::Connection& conn);
Result<Row> read_row(const db::QueryResult& rows, std::uint64_t row);
Result<std::optional<Row>> get_row(db::Connection& conn, std::string_view name);
// Replaces the table's row whole (new id, no tags, new times), in one transaction.
Result<> record(db::Connection& conn, std::string_view name, const CatalogRecord& record);
// Runs `write`, which creates the table `name` or adds rows to it, and replaces the table's row in
// the same transaction: a failure or a crash at any point leaves both or neither, never a table
// whose source and command are lost.
Result<> write_with_record(db::Connection& conn, std::string_view name, const CatalogRecord& record,
                           const std::function<Result<>()>& write);
Result<Row> row_or_default(db::Connection& conn, std::string_view name);
TableInfo build(std::string_view name, std::uint64_t row_count, std::vector<ColumnInfo> columns,
                const Row& row);
// A catalogue id gives its table's name; a session result or any other text comes back unchanged.
Result<std::string> resolve(db::Connection& conn, std::string_view table);
Result<TableInfo> table_info(db::Connection& conn, std::string_view table);
Result<std::vector<TableInfo>> list(db::Connection& conn);
// Rename, description, tags and the update time change together or not at all.
Result<TableInfo> update(db::Connection& conn, std::string_view table, const TableUpdate& update);
Result<> delete_table(db::Connection& conn, std::string_view table);

} // namespace catalog
