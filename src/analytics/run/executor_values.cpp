// The reply of a run as JSON, and the script variables that scalar values become.

#include "analytics/run/executor.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::executor {
namespace {

using binder::Ty;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_lower(std::string_view text, std::string_view lower) {
    return names::equal_ignore_ascii_case(text, lower);
}

// Whether the text reads as a 64-bit floating-point number: an optional sign, then digits with an
// optional fraction and exponent, or one of the words inf, infinity and nan in any case.
enum class Reading { Finite, NotFinite, NotANumber };

// Checks the form in one pass from the left and computes no value. `-1.5e3` is Finite and `-INF`
// is NotFinite, while `+-1` is NotANumber because only one sign is removed.
Reading read_number(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (equals_lower(text, "inf") || equals_lower(text, "infinity") || equals_lower(text, "nan")) {
        return Reading::NotFinite;
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // `digits` counts both sides of the point, so `.5` and `5.` pass while an empty text, `.` and
    // `e5` fail here.
    if (digits == 0) {
        return Reading::NotANumber;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        // An exponent mark needs at least one digit after it: `1e` and `1e+` are not numbers.
        if (i == exponent_start) {
            return Reading::NotANumber;
        }
    }
    // Anything left over, as in `12abc` or `1 ` with its trailing space, makes the text not a
    // number.
    return i == text.size() ? Reading::Finite : Reading::NotANumber;
}

} // namespace

// Gives the variable its text as received, the SQL that stands for it, and its type. A Date
// `2024-03-01` becomes `DATE '2024-03-01'`; the type prefix keeps the engine from treating it as
// plain text.
binder::Variable scalar_variable(Ty ty, std::string_view value) {
    const std::string display(value);
    const std::string literal = names::quote_literal(value);
    switch (ty.value) {
    case Ty::Number:
        switch (read_number(value)) {
        // The text enters the SQL unquoted, which `read_number` allows only for signs, digits, a
        // point and an exponent.
        case Reading::Finite:
            return {display, display, Ty::Number};
        case Reading::NotFinite:
            // A bare inf or nan would read as a column name in SQL.
            return {display, text::format("CAST({} AS DOUBLE)", literal), Ty::Number};
        // The type changes to Text along with the quoting, so the variable is not announced as a
        // number that its SQL does not hold.
        case Reading::NotANumber:
            return {display, literal, Ty::Text};
        }
        break;
    case Ty::Date:
        return {display, "DATE " + literal, Ty::Date};
    case Ty::DateTime:
        return {display, "TIMESTAMP " + literal, Ty::DateTime};
    case Ty::Time:
        return {display, "TIME " + literal, Ty::Time};
    case Ty::Bool:
        // Only the exact lower-case `true` gives TRUE; every other text gives FALSE.
        return {display, value == "true" ? "TRUE" : "FALSE", Ty::Bool};
    default:
        break;
    }
    // Text and the types without a case of their own become a quoted literal and keep their type.
    return {display, literal, ty};
}

void to_json(nlohmann::ordered_json& out, const Outcome& outcome) {
    if (const auto* table = std::get_if<TableOutcome>(&outcome)) {
        // Both optional keys start as null, so they are present in every table reply and keep
        // their place in the ordered object.
        out = nlohmann::ordered_json{
            {"kind", "table"},        {"table", table->table},         {"table_id", nullptr},
            {"meta", table->meta},    {"permanent", table->permanent}, {"label", table->label},
            {"group_column", nullptr}};
        if (table->table_id) {
            out["table_id"] = *table->table_id;
        }
        if (table->group_column) {
            out["group_column"] = *table->group_column;
        }
        return;
    }
    // Created as an array explicitly, so that an outcome without items is written as `[]` and not
    // as null.
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : std::get<ScalarsOutcome>(outcome).items) {
        // A NULL scalar stays null in the reply, distinct from an empty string.
        nlohmann::ordered_json entry{{"var", item.var}, {"label", item.label}, {"value", nullptr}};
        if (item.value) {
            entry["value"] = *item.value;
        }
        items.push_back(std::move(entry));
    }
    out = nlohmann::ordered_json{{"kind", "scalars"}, {"items", std::move(items)}};
}

// `outcome` is converted by the overload above, so its `kind` key tells a reader which of the two
// shapes follows.
void to_json(nlohmann::ordered_json& out, const CommandResponse& response) {
    out = nlohmann::ordered_json{{"command", response.command},         {"input", response.input},
                                 {"outcome", response.outcome},         {"sql", response.sql},
                                 {"duration_ms", response.duration_ms}, {"log_id", response.log_id},
                                 {"variables", response.variables}};
}

} // namespace analytics::executor
