#pragma once
// The data grid's queries on one folder table: the query model turned into WHERE and ORDER BY text,
// pages of rows rendered as text with their record numbers, totals through the count cache, and
// the most frequent values of a column. Every value from the interface travels as a bound
// parameter; every column name is resolved against the table and quoted.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "grid/count_cache.hpp"
#include "grid/page_rows.hpp"
#include "grid/query_engine_model.hpp"
#include "grid/row_orders.hpp"
#include "store/query.hpp"

namespace query_engine {

// Statement parameters: filter values are text; the row-id bounds of a page are integers.
using Param = std::variant<std::string, std::int64_t>;

struct Where {
    std::string sql; // empty, or " WHERE ..." to append right after the table reference
    std::vector<Param> params;
};

struct QueryResult {
    PageRows rows;
    std::uint64_t total_count = 0;
    std::vector<std::string> columns;
    std::vector<std::uint64_t> record_numbers;
};

struct DistinctResult {
    std::vector<std::string> values;
    bool truncated = false;
};

// Page size cap, whatever the interface asks for.
inline constexpr std::uint64_t max_page_rows = 5000;

// --- columns and values ---------------------------------------------------------------------

Result<ColumnInfo> find_column(const std::vector<ColumnInfo>& columns, std::string_view name);
// A text column by the filter rules: VARCHAR, an empty type, or a type text the typed casts cannot
// take as written (lists, structs, quoted enums...).
bool is_text_column(const ColumnInfo& column);
// A case-insensitive substring pattern for "ILIKE ? ESCAPE '\'", the user's %, _ and \ literal.
std::string like_pattern(std::string_view text);
std::optional<std::string> literal(const nlohmann::json& value);
// The search as the callers pass it on: trimmed of Unicode white space, none when nothing is left.
std::optional<std::string> trimmed_search(const std::optional<std::string>& search);
Result<> check_castable(db::Connection& conn, std::string_view value, const ColumnInfo& column);

// --- WHERE and ORDER BY -----------------------------------------------------------------------

Result<std::string> filter_sql(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                               const Filter& filter, std::vector<Param>& params);
Result<std::optional<std::string>> group_sql(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                                             const FilterGroup& group, std::vector<Param>& params);
bool group_is_empty(const FilterGroup& group);
Result<Where> build_where(db::Connection& conn, const std::vector<ColumnInfo>& columns,
                          const std::map<std::string, FilterCondition>& filters, const FilterGroup* group,
                          const std::optional<std::string>& search);
Result<std::string> build_order(const std::vector<ColumnInfo>& columns, const std::vector<SortField>& sort);

// --- pages --------------------------------------------------------------------------------------

// `counts` may be null (no caching); `db_key` is the folder database's path as text. An interrupt
// that reaches the connection between two statements is lost, so a cancellable caller also hands
// over its cancel flag, which is checked before each statement ("Cancelled").
Result<QueryResult> execute_query_cached(db::Connection& conn, const std::string& table,
                                         const QueryModel& model, const CountCache* counts,
                                         std::string_view db_key, const std::atomic<bool>* cancel = nullptr);
// The same on a table whose columns the caller has already read (`query::columns`), so that it can
// tell a table that is not there from a query that failed. With `orders`, a filtered or sorted
// view's row ids are kept there and its later pages read only their own rows.
Result<QueryResult> execute_query_cached(db::Connection& conn, const std::string& table,
                                         const std::vector<ColumnInfo>& columns, const QueryModel& model,
                                         const CountCache* counts, const RowOrders* orders,
                                         std::string_view db_key, const std::atomic<bool>* cancel = nullptr);
// The rows of a session result that lie within its first `kept_page_rows`, read from the query it
// is still kept as, without storing it: a plain page (no filter, search or sort) that the whole
// result's store would otherwise keep waiting. Nothing when the result is not kept or the page
// reaches further; the caller then reads it as any table.
inline constexpr std::uint64_t kept_page_rows = 1000;
Result<std::optional<QueryResult>> kept_result_page(db::Connection& conn, const std::string& table,
                                                    const QueryModel& model);
Result<std::vector<Row>> fetch(db::Connection& conn, std::string_view sql, const std::vector<Param>& params,
                               std::size_t column_count);

Result<DistinctResult> distinct_values(db::Connection& conn, const std::string& table,
                                       std::string_view column, const std::optional<std::string>& search,
                                       std::optional<std::uint64_t> limit,
                                       const std::atomic<bool>* cancel = nullptr);
Result<DistinctResult> distinct_values(db::Connection& conn, const std::string& table,
                                       const std::vector<ColumnInfo>& columns, std::string_view column,
                                       const std::optional<std::string>& search,
                                       std::optional<std::uint64_t> limit,
                                       const std::atomic<bool>* cancel = nullptr);

// Compact JSON replies, keys in their fixed order.
nlohmann::ordered_json to_json(const QueryResult& result);
// The page as the same compact text, written directly: a page of thousands of cells is never built
// as a tree.
std::string to_json_text(const QueryResult& result);
nlohmann::ordered_json to_json(const DistinctResult& result);

} // namespace query_engine
