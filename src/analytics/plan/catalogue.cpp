#include "analytics/plan/catalogue.hpp"

namespace analytics::plan {

Result<std::vector<ColumnInfo>> Catalogue::columns(std::string_view table) const {
    return query::columns(conn_, table);
}

Result<TableInfo> Catalogue::table_info(std::string_view table) const {
    return catalog::table_info(conn_, table);
}

} // namespace analytics::plan
