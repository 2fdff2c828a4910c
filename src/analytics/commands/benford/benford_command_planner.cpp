#include "analytics/commands/benford/benford_command_planner.hpp"

#include <cstdint>

#include "analytics/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

namespace analytics::commands::benford_command_planner {
namespace {

std::uint64_t power_of_ten(std::uint64_t exponent) {
    std::uint64_t value = 1;
    for (std::uint64_t i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

bool is_binary_real(std::string_view sql_type) {
    return db::classify(sql_type).family == db::TypeFamily::floating;
}

// The first `digits` significant digits of the field's absolute value as a whole number. They are
// read from the value's decimal text rather than computed with log10 and a division, which land
// just below a whole number for values such as 0.3 or 1.2 and so drop to the digit below. Binary
// reals are written with 15 significant digits, the precision they keep; exact types as they are.
std::string digit_expression(const std::string &field, std::string_view sql_type, std::uint64_t digits) {
    // Either text is plain digits with at most a sign and a point, so dropping the point and the
    // leading sign and zeros leaves the significant digits (a pattern replace costs twice as much on
    // every record).
    const std::string written = is_binary_real(sql_type)
                                    ? text::format("split_part(printf('%.14e', abs({})), 'e', 1)", field)
                                    : text::format("CAST({} AS VARCHAR)", field);
    const std::string significant = text::format("ltrim(replace({}, '.', ''), '-0')", written);
    return text::format("CAST(rpad({}, {}, '0') AS INTEGER)", significant, digits);
}

std::string_view column_type(const planner::Context &context, std::string_view name) {
    for (const auto &column : context.columns) {
        if (column.name == name) {
            return column.sql_type;
        }
    }
    return {};
}

constexpr std::string_view bounds_text =
    "\n             , ROUND(__total * __p + 3 * sqrt(__total * __p * (1 - __p)), 2) AS \"Upper Bound\""
    "\n             , GREATEST(0, ROUND(__total * __p - 3 * sqrt(__total * __p * (1 - __p)), 2)) AS \"Lower "
    "Bound\"";

} // namespace

planner::Planned<plan::PlannedCommand> plan(BenfordCommand command, const planner::Context &context) {
    auto name = context.numeric_field(command.field, "BENFORD");
    if (!name) {
        return forward_error(std::move(name));
    }
    auto input = context.base(command.scope);
    if (!input) {
        return forward_error(std::move(input));
    }
    const std::string field = names::quote_ident(*name);
    const std::string digits = digit_expression(field, column_type(context, *name), command.leading);
    plan::LogicalPlan counted = plan::select(
        "WITH __base AS ( SELECT * FROM ({}) WHERE {} IS NOT NULL AND {} <> 0 AND isfinite({}) ), "
        "__counts AS ( SELECT {} AS __digit, COUNT(*) AS __actual FROM __base GROUP BY 1 ), "
        "__digits AS ( SELECT CAST(r AS INTEGER) AS __digit FROM range({}, {}) t(r) ), "
        "__total AS (SELECT COUNT(*) AS __n FROM __base), "
        "__combined AS ( SELECT d.__digit, COALESCE(c.__actual, 0) AS __actual, t.__n AS __total, "
        "log10(1 + 1.0 / d.__digit) AS __p FROM __digits d LEFT JOIN __counts c USING (__digit) CROSS JOIN "
        "__total t ) "
        "SELECT __digit AS \"Leading Digits\", __actual AS \"Actual Count\", ROUND(__total * __p, 2) AS "
        "\"Expected Count\"{} FROM __combined ORDER BY __digit",
        std::move(*input), field, field, field, digits, power_of_ten(command.leading - 1),
        power_of_ten(command.leading), command.bounds ? bounds_text : std::string_view());
    return planner::table("BENFORD", planner::numbered(std::move(counted)), command.output.to,
                          command.output.append, command.output.open);
}

} // namespace analytics::commands::benford_command_planner
