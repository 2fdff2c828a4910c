#pragma once
// Per-column profiles of a table, computed by the engine and kept in the folder's profile cache.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "profile/records.hpp"
#include "store/query.hpp"

namespace profile {

enum class Kind { numeric, categorical, date, boolean };

// The profile kind of an engine type name.
Kind kind_of(std::string_view sql_type);

// "{rows}|{name}:{type},...": the shape a cached profile was computed for.
std::string signature(std::uint64_t row_count, const std::vector<ColumnInfo>& columns);

// The profile of a table (catalogue id, name or session-result reference), from the cache unless
// `refresh` or the table's shape changed. Never cancellable.
Result<TableProfile> profile(db::Connection& conn, std::string_view table, bool refresh);

// Computes a profile without touching the cache.
Result<TableProfile> compute(db::Connection& conn, const TableRef& table,
                             const std::vector<ColumnInfo>& columns, std::uint64_t row_count);

// The steps of `compute` that need a statement of their own. `column_sql` is the column's SQL
// (the quoted name, or its cast to DOUBLE for the histogram).
Result<std::vector<Bin>> histogram(db::Connection& conn, const std::string& table_sql,
                                   const std::string& column_sql, double lo, double hi);
Result<std::vector<TopValue>> top_values(db::Connection& conn, const std::string& table_sql,
                                         const std::string& column_sql, std::uint64_t total);
Result<std::vector<PeriodCount>> periods(db::Connection& conn, const std::string& table_sql,
                                         const std::string& column_sql,
                                         std::optional<std::int64_t> month_span);

// The cache: `_meta.profiles`, one row per key.
std::string cache_table();
Result<> ensure(db::Connection& conn);
Result<std::optional<std::string>> cached(db::Connection& conn, const std::string& key,
                                          const std::string& signature);
Result<> store(db::Connection& conn, const std::string& key, const std::string& signature,
               const TableProfile& profile);

} // namespace profile
