#pragma once
// Changing a folder table column's type in place (through the same text conversion an import
// uses), its dry run, and renaming a column. Session results are never changed.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "convert/column_kind.hpp"
#include "convert/convert.hpp"
#include "db/database.hpp"
#include "store/catalog.hpp"
#include "store/query.hpp"

namespace retype {

struct Located {
    TableRef table;
    std::string column; // as stored
};

// The table by catalogue id or name, and the column ignoring ASCII case.
Result<Located> locate(db::Connection& conn, std::string_view table, std::string_view column);

// The conversion's input: the stored values as text, so the dry run sees what the change converts.
std::string as_text(std::string_view column);

Result<TableInfo> apply(db::Connection& conn, std::string_view table, std::string_view column,
                        ColumnKind kind, std::optional<std::string_view> format);
Result<convert::ColumnCheck> check(db::Connection& conn, std::string_view table, std::string_view column,
                                   ColumnKind kind, std::optional<std::string_view> format);
Result<TableInfo> rename(db::Connection& conn, std::string_view table, std::string_view column,
                         std::string_view new_name);

} // namespace retype
