#pragma once
// Table references and the metadata queries everything else builds on. All queries run on the
// caller's connection and see only the folder's own database, never an attached one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
// The columns of a table or view as the engine describes them now; empty when there is none.
Result<std::vector<ColumnInfo>> columns_of(db::Connection& conn, const TableRef& ref);
Result<std::uint64_t> row_count(db::Connection& conn, std::string_view table);
Result<TableMeta> table_meta(db::Connection& conn, std::string_view table);

// A session result may be kept as a query: the view "_results.p_<n>" stands for "_results.r_<n>"
// until the result's rows are first read (every reader asks `columns` first, which stores it) or
// until a folder table changes. Storing replaces the view by the table "r_<n>" holding the view's
// rows in the view's order, so the result reads exactly as if it had been stored when it was made.
inline constexpr std::string_view kept_result_prefix = "p_";

// A session result still kept as a query, as a reader sees it without storing it: the view that
// stands for it, its columns, and its row count, which the run that kept it wrote as the view's
// comment.
struct KeptQuery {
    TableRef view;
    std::vector<ColumnInfo> columns;
    std::uint64_t row_count = 0;
};
// The kept query of the session result "r_<n>"; nothing once it is stored, or when it never was
// kept (or its row count is not written).
Result<std::optional<KeptQuery>> kept_query(db::Connection& conn, std::string_view name);

// Stores the kept result "r_<n>" when it is still a query; answers whether it stored it.
Result<bool> store_kept_result(db::Connection& conn, std::string_view name);
// Stores every kept result of the folder.
Result<> store_kept_results(db::Connection& conn);

// Held while a folder table is renamed, dropped, retyped or written to. Every kept result is stored
// when it begins (a result must not change behind the user's back), and no result is kept as a query
// until it ends. A thread that already holds one for the folder gets an empty one.
class TableChange {
  public:
    static Result<TableChange> begin(db::Connection& conn);
    TableChange(TableChange&&) noexcept;
    TableChange& operator=(TableChange&&) = delete;
    ~TableChange();

  private:
    struct Held;
    explicit TableChange(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
};

// Runs `keep`, which makes a kept result's view, unless a table change of the folder is under way;
// answers whether it ran (if not, the caller stores the result instead).
Result<bool> keep_result(db::Connection& conn, const std::function<Result<>()>& keep);

// The first column of every row as text; a non-text value (NULL included) fails the whole read.
Result<std::vector<std::string>> collect_strings(const db::QueryResult& rows);
Result<std::vector<std::string>> collect_strings(db::Statement& statement);

} // namespace query
