#include "export/export_query.hpp"

namespace query_engine {

Result<> bind_params(db::Statement& statement, const std::vector<Param>& params) {
    std::uint64_t index = 0;
    for (const Param& param : params) {
        ++index;
        Result<> bound = std::visit(
            [&](const auto& value) -> Result<> {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return statement.bind_null(index);
                } else {
                    return statement.bind(index, value);
                }
            },
            param);
        if (!bound) {
            return bound;
        }
    }
    return {};
}

} // namespace query_engine
