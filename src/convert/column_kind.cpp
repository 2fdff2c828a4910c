/*
 * Translates kinds to their wire names and engine types through a single table: the enum value
 * indexes it directly, and the reverse lookup scans it.
 */
#include "convert/column_kind.hpp"

namespace {

struct KindRow {
    std::string_view name;
    std::string_view sql_type;
};

// Rows must keep the order of ColumnKind::Value: Currency is 3 and so reads the fourth row,
// DECIMAL(18,2).
constexpr std::array<KindRow, 8> kKinds = {{
    {"text", "VARCHAR"},
    {"integer", "BIGINT"},
    {"number", "DOUBLE"},
    {"currency", "DECIMAL(18,2)"},
    {"date", "DATE"},
    {"datetime", "TIMESTAMP"},
    {"time", "TIME"},
    {"boolean", "BOOLEAN"},
}};

} // namespace

std::string_view ColumnKind::name() const { return kKinds[value_].name; }

std::string_view ColumnKind::sql_type() const { return kKinds[value_].sql_type; }

std::optional<ColumnKind> ColumnKind::from_name(std::string_view name) {
    for (Value v : all) {
        if (kKinds[v].name == name) {
            return ColumnKind(v);
        }
    }
    return std::nullopt;
}
