#pragma once
// The functions of the command language (FIND('x', Name), YEAR(Date), VALUE(Text, 2), ...): the
// check of each call's arguments and the DuckDB SQL it stands for.
#include <string_view>
#include <vector>

#include "analytics/plan/binder.hpp"

namespace analytics::functions {

// `name` as written (matched ignoring ASCII case), the arguments already bound left to right, and
// the call's place in the command text.
binder::Bound bind_call(std::string_view name, std::vector<binder::BExpr> args, dsl::Span span);

} // namespace analytics::functions
