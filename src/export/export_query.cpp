#include "export/export_query.hpp"

namespace query_engine {

Result<> bind_params(db::Statement& statement, const std::vector<Param>& params) {
    std::uint64_t index = 0;
    for (const Param& param : params) {
        ++index;
        auto bound = std::visit([&](const auto& value) { return statement.bind(index, value); }, param);
        if (!bound) {
            return bound;
        }
    }
    return {};
}

} // namespace query_engine
