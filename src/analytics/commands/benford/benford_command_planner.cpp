#include "analytics/commands/benford/benford_command_planner.hpp"

#include <cstdint>
#include <optional>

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

// The powers of ten that fit a BIGINT, 10^0 at position 1.
std::string powers_of_ten() {
    std::string list;
    for (std::uint64_t exponent = 0; exponent <= 18; ++exponent) {
        list += (list.empty() ? "" : ",") + std::to_string(power_of_ten(exponent));
    }
    return "[" + list + "]";
}

// An exact value's absolute value as the whole number of its smallest units (123.45 as 12345), as
// BIGINT; NULL where that number, or the product the engine forms on the way, would pass 18 digits.
// Nothing for binary reals and for decimals too fine to scale within 18 digits.
std::optional<std::string> unscaled(const std::string &value, std::string_view sql_type) {
    const db::SqlType type = db::classify(sql_type);
    constexpr std::string_view below_19_digits = "999999999999999999";
    if (type.family == db::TypeFamily::integer) {
        // Compared before the cast, so that the lowest BIGINT (whose abs overflows), UBIGINT and
        // HUGEINT values beyond 18 digits take the text.
        return text::format("CASE WHEN {} BETWEEN -{} AND {} THEN abs(CAST({} AS BIGINT)) END", value,
                            below_19_digits, below_19_digits, value);
    }
    if (type.family != db::TypeFamily::decimal || type.width > 18 || type.scale >= 9) {
        return std::nullopt;
    }
    if (type.scale == 0) {
        return text::format("CAST(abs({}) AS BIGINT)", value);
    }
    const std::uint64_t unit = power_of_ten(static_cast<std::uint64_t>(type.scale));
    const std::string scaled = text::format("CAST(abs({}) * {} AS BIGINT)", value, unit);
    // The engine keeps the product at 18 digits and refuses a larger one: a value whose units times
    // the unit again pass 18 digits reads its digits from its text.
    if (type.width + type.scale <= 18) {
        return scaled;
    }
    return text::format("CASE WHEN abs({}) < {} THEN {} END", value,
                        power_of_ten(static_cast<std::uint64_t>(18 - 2 * type.scale)), scaled);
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
    const std::string_view sql_type = column_type(context, *name);
    // Exact values take their digits arithmetically from their whole number of units, about twice as
    // fast as through their text; the text serves the values too wide for that and binary reals.
    std::string digits = digit_expression(field, sql_type, command.leading);
    std::string counted_rows = "__base";
    std::string finite = text::format(" AND isfinite({})", field);
    if (const auto units = unscaled("__v", sql_type)) {
        finite.clear(); // exact values are always finite
        const std::string powers = powers_of_ten();
        const std::uint64_t leading = command.leading;
        // The first `leading` digits of the units when their highest digit is 10^e.
        const auto first_digits = [&](const std::string &e) {
            const std::string divisor_at =
                leading >= 2 ? text::format("{} - {}", e, leading - 2) : text::format("{} + 1", e);
            if (leading == 1) {
                return text::format("__u // {}[{}]", powers, divisor_at);
            }
            return text::format("CASE WHEN {} >= {} THEN __u // {}[{}] ELSE __u * {}[{} - {}] END", e,
                                leading - 1, powers, divisor_at, powers, leading, e);
        };
        // log10 rounded to the nearest whole number is the exponent of the highest digit or one
        // more (log10's last-place error cannot move it further); one more leaves too few digits,
        // which the second reading mends.
        counted_rows = text::format(
            "(SELECT __v, __u, __e0, {} AS __q FROM (SELECT __v, __u, CAST(log10(__u) AS INTEGER) AS __e0 "
            "FROM (SELECT {} AS __v, {} AS __u FROM __base)))",
            first_digits("__e0"), field, *units);
        digits =
            text::format("CAST(CASE WHEN __u IS NULL THEN {} WHEN __q < {} THEN {} ELSE __q END AS INTEGER)",
                         digit_expression("__v", sql_type, leading), power_of_ten(leading - 1),
                         first_digits("(__e0 - 1)"));
    }
    // The total is the sum of the counts, so that the filtered records are read once and never kept.
    plan::LogicalPlan counted = plan::select(
        "WITH __base AS ( SELECT * FROM ({}) WHERE {} IS NOT NULL AND {} <> 0{} ), "
        "__counts AS ( SELECT {} AS __digit, COUNT(*) AS __actual FROM {} GROUP BY 1 ), "
        "__digits AS ( SELECT CAST(r AS INTEGER) AS __digit FROM range({}, {}) t(r) ), "
        "__total AS (SELECT CAST(COALESCE(SUM(__actual), 0) AS BIGINT) AS __n FROM __counts), "
        "__combined AS ( SELECT d.__digit, COALESCE(c.__actual, 0) AS __actual, t.__n AS __total, "
        "log10(1 + 1.0 / d.__digit) AS __p FROM __digits d LEFT JOIN __counts c USING (__digit) CROSS JOIN "
        "__total t ) "
        "SELECT __digit AS \"Leading Digits\", __actual AS \"Actual Count\", ROUND(__total * __p, 2) AS "
        "\"Expected Count\"{} FROM __combined ORDER BY __digit",
        std::move(*input), field, field, finite, digits, counted_rows, power_of_ten(command.leading - 1),
        power_of_ten(command.leading), command.bounds ? bounds_text : std::string_view());
    return planner::table("BENFORD", planner::numbered(std::move(counted)), command.output.to,
                          command.output.append, command.output.open);
}

} // namespace analytics::commands::benford_command_planner
