#pragma once
// Text pieces the summary planners write into their SQL.
#include <string>
#include <string_view>
#include <vector>

namespace analytics::commands::summary_sql {

std::string join(const std::vector<std::string> &parts, std::string_view separator);

// A real number as an SQL literal: the shortest decimal that reads back as the same value, in
// positional notation without an exponent and without a point for whole values (10, 0.5, -2.25,
// 0.0000001).
std::string number(double value);

} // namespace analytics::commands::summary_sql
