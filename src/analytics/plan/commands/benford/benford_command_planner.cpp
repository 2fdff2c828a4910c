#include "analytics/plan/commands/benford/benford_command_planner.hpp"

#include <cstdint>
#include <optional>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/leading_digits.hpp"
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

std::string_view column_type(const planner::Context& context, std::string_view name) {
    for (const auto& column : context.columns) {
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

planner::Planned<plan::PlannedCommand> plan(BenfordCommand command, const planner::Context& context) {
    auto name = TRY(context.numeric_field(command.field, "BENFORD"));
    auto input = TRY(context.base(command.scope));
    const std::string field = names::quote_ident(name);
    const bool real = is_binary_real(column_type(context, name));
    // The digits come from one engine function over the values as stored, which gives the digits of
    // their text (exact values) or of their 15 significant digits (binary reals). One or two digits
    // are grouped as a one-byte key, which the engine counts in a direct table rather than a hash
    // table; the wider groups keep INTEGER.
    const std::string leading =
        text::format("{}({}, {})", db::leading_digits_function, field, command.leading);
    const std::string key = command.leading <= 2 ? text::format("CAST({} AS UTINYINT)", leading) : leading;
    // The total is the sum of the counts, so that the filtered records are read once and never kept.
    plan::LogicalPlan counted = plan::select(
        "WITH __base AS ( SELECT * FROM ({}) WHERE {} IS NOT NULL AND {} <> 0{} ), "
        "__counts AS ( SELECT CAST(__key AS INTEGER) AS __digit, __actual FROM (SELECT {} AS __key, COUNT(*) "
        "AS __actual FROM __base GROUP BY 1) ), "
        "__digits AS ( SELECT CAST(r AS INTEGER) AS __digit FROM range({}, {}) t(r) ), "
        "__total AS (SELECT CAST(COALESCE(SUM(__actual), 0) AS BIGINT) AS __n FROM __counts), "
        "__combined AS ( SELECT d.__digit, COALESCE(c.__actual, 0) AS __actual, t.__n AS __total, "
        "log10(1 + 1.0 / d.__digit) AS __p FROM __digits d LEFT JOIN __counts c USING (__digit) CROSS JOIN "
        "__total t ) "
        "SELECT __digit AS \"Leading Digits\", __actual AS \"Actual Count\", ROUND(__total * __p, 2) AS "
        "\"Expected Count\"{} FROM __combined ORDER BY __digit",
        std::move(input), field, field, real ? text::format(" AND isfinite({})", field) : std::string(), key,
        power_of_ten(command.leading - 1), power_of_ten(command.leading),
        command.bounds ? bounds_text : std::string_view());
    return planner::table("BENFORD", planner::numbered(context.work, std::move(counted)), command.output.to,
                          command.output.append, command.output.open);
}

} // namespace analytics::commands::benford_command_planner
