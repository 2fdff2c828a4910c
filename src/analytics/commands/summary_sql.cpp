/*
 * Joins SQL fragments and writes doubles as plain decimal text.
 */
#include "analytics/commands/summary_sql.hpp"

#include <charconv>
#include <system_error>

namespace analytics::commands::summary_sql {

std::string join(const std::vector<std::string> &parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

std::string number(double value) {
    // Fixed notation of the largest finite double takes 309 digits.
    char buffer[400];
    // Tiny values need the most room: 5e-324 takes 326 characters. to_chars ignores the locale, so
    // the decimal mark is a point, and it adds no terminator, hence the end pointer below.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "NULL";
    }
    return std::string(buffer, end);
}

} // namespace analytics::commands::summary_sql
