/*
 * Turns a function call in an expression into SQL text with a result type, or into an error that
 * points at the source text. A static table holds each function's argument counts, allowed types
 * and builder. Binding upper-cases the name, finds its row, checks the count and then the types,
 * and only then runs the builder. Builders index their arguments without checking, so they depend
 * on that order. Rules that relate one argument's type to another's do not fit the table and are
 * checked inside the builders.
 */
#include "analytics/plan/functions.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.hpp"
#include "convert/column_kind.hpp"
#include "convert/convert.hpp"

namespace analytics::functions {
namespace {

using binder::BExpr;
using binder::Bound;
using binder::Ty;
using dsl::Span;
using error::CommandError;

// A call whose count and argument types have passed their checks.
struct Call {
    std::string_view name; // upper-cased
    std::vector<BExpr> args;
    Span span;

    const std::string& sql(std::size_t i) const { return args[i].sql; }
    // The result carries the span of the whole call, so a later error about it marks the call and
    // not one argument.
    Bound make(std::string sql, Ty ty) const { return BExpr{std::move(sql), std::nullopt, span, ty}; }
};

using Builder = Bound (*)(const Call&);

struct Function {
    std::string_view name;
    std::size_t min_args;
    // No value means no upper limit, as for MATCH.
    std::optional<std::size_t> max_args;
    // The allowed types of the leading arguments in order; an empty list admits any type, and
    // arguments beyond the list are not checked.
    std::vector<std::vector<Ty>> types;
    // The engine function for the plain "name(arg)" forms; empty where the builder writes its own SQL.
    std::string_view engine;
    // Read only by the plain builder; the others state their result type themselves.
    Ty result;
    Builder build;
};

std::unexpected<CommandError> fail_at(std::string message, Span span) {
    return std::unexpected(CommandError(std::move(message), span.start, span.end));
}

const std::vector<Ty> number{Ty::Number};
const std::vector<Ty> text_only{Ty::Text};
// Fills a position in a type list where every type is allowed, such as the second argument of
// FIND.
const std::vector<Ty> any{};
const std::vector<Ty> dates{Ty::Date, Ty::DateTime};
const std::vector<Ty> clock{Ty::DateTime, Ty::Time};

// Position, counted from 1, of the n-th occurrence of the search text, or 0 if there are fewer or
// the search text is empty. The text is split at the search text and the first n parts are joined
// again; the occurrence starts right after them. For n = 2, '-' and 'a-b-c', the parts are a, b,
// c, the first two rejoin to 'a-b' of length 3, and the result is 4.
Bound at(const Call& c) {
    const std::string& n = c.sql(0);
    const std::string& search = c.sql(1);
    const std::string parts = text::format("string_split({},{})", c.sql(2), search);
    return c.make(text::format("CASE WHEN {}<=0 OR {}='' OR len({})<={} THEN 0 ELSE "
                               "length(array_to_string(list_slice({},1,CAST({} AS BIGINT)),{}))+1 END",
                               n, search, parts, n, parts, n, search),
                  Ty::Number);
}

// The table row has no type lists, so the bounds are compared with the value here. Dates and
// datetimes may be mixed; other types must be equal. Both ends belong to the range.
Bound between(const Call& c) {
    const Ty value = c.args[0].ty;
    for (std::size_t i = 1; i < 3; ++i) {
        const Ty bound = c.args[i].ty;
        if (bound != value && !(value.date_like() && bound.date_like())) {
            return fail_at(text::format("BETWEEN() bounds must be {} like the value", value.display_name()),
                           c.args[i].span);
        }
    }
    return c.make(text::format("({} BETWEEN {} AND {})", c.sql(0), c.sql(1), c.sql(2)), Ty::Bool);
}

Bound ctot(const Call& c) {
    const std::string& v = c.sql(0);
    switch (c.args[0].ty.value) {
    case Ty::Text:
        return c.make(convert::convert_text(v, ColumnKind::Time, std::nullopt), Ty::Time);
    case Ty::Number:
        // The fraction of the number is taken as a part of a day: 1.75 gives 0.75 * 86400 = 64800
        // seconds, or 18:00:00. Since floor rounds down, -0.25 also gives 0.75. A fraction such as
        // 0.999999 rounds up to 86400 seconds, and the remainder brings it back to midnight.
        return c.make(
            text::format("(TIME '00:00:00' + to_seconds(CAST(round(({} - floor({})) * 86400) AS BIGINT) "
                         "% 86400))",
                         v, v),
            Ty::Time);
    case Ty::DateTime:
        return c.make(text::format("CAST({} AS TIME)", v), Ty::Time);
    default:
        // Only a time is left here, because the table admits no types beyond these four.
        return c.make(v, Ty::Time);
    }
}

// The first argument is the text looked for and the second the value searched. Lowering both makes
// the search ignore case, and the cast lets numbers and dates be searched as text.
Bound find(const Call& c) {
    return c.make(text::format("contains(lower(CAST({} AS VARCHAR)), lower({}))", c.sql(1), c.sql(0)),
                  Ty::Bool);
}

// Keeps only the characters listed in the second argument. The inner translate deletes those from
// the text, which leaves the unwanted ones, and the outer translate deletes the unwanted ones from
// the text. For 'a1b2' and '12' the inner result is 'ab' and the outer one '12'.
Bound include(const Call& c) {
    return c.make(text::format("translate({}, translate({}, {}, ''), '')", c.sql(0), c.sql(0), c.sql(1)),
                  Ty::Text);
}

Bound isblank(const Call& c) {
    return c.make(text::format("({} IS NULL OR trim(CAST({} AS VARCHAR)) = '')", c.sql(0), c.sql(0)),
                  Ty::Bool);
}

Bound match(const Call& c) {
    const Ty first = c.args[0].ty;
    // Stays true only if every candidate is a plain date. The table demands at least two
    // arguments, so there is always a candidate to test.
    bool all_dates = true;
    for (std::size_t i = 1; i < c.args.size(); ++i) {
        const Ty ty = c.args[i].ty;
        if (ty != first && !(first.date_like() && ty.date_like())) {
            return fail_at(
                text::format("MATCH() values must be {} like the first argument", first.display_name()),
                c.args[i].span);
        }
        all_dates = all_dates && ty == Ty::Date;
    }
    std::string candidates;
    for (std::size_t i = 1; i < c.args.size(); ++i) {
        candidates += (i > 1 ? ", " : "") + c.sql(i);
    }
    // A datetime compared only with dates is cut to its day, so 14:30 on a listed day still
    // matches. With a datetime among the candidates the time of day counts.
    const std::string value =
        first == Ty::DateTime && all_dates ? text::format("CAST({} AS DATE)", c.sql(0)) : c.sql(0);
    return c.make(text::format("({} IN ({}))", value, candidates), Ty::Bool);
}

Bound extreme(const Call& c, std::string_view engine) {
    const Ty a = c.args[0].ty;
    const Ty b = c.args[1].ty;
    if (a != b && !(a.date_like() && b.date_like())) {
        return fail_at(text::format("{}() needs two values of the same type", c.name), c.span);
    }
    // The type comes from the first argument, since it varies by call and a table row can hold
    // only one.
    return c.make(text::format("{}({}, {})", engine, c.sql(0), c.sql(1)), a);
}

Bound maximum(const Call& c) { return extreme(c, "greatest"); }
Bound minimum(const Call& c) { return extreme(c, "least"); }

Bound value(const Call& c) {
    // Drops surrounding blanks and thousands commas, so ' 1,234.50 ' reads as 1234.5. TRY_CAST
    // gives NULL for text that is no number, where a plain cast would fail the whole query.
    const std::string number = text::format("TRY_CAST(replace(trim({}), ',', '') AS DOUBLE)", c.sql(0));
    if (c.args.size() == 1) {
        return c.make(number, Ty::Number);
    }
    return c.make(text::format("round({}, CAST({} AS INTEGER))", number, c.sql(1)), Ty::Number);
}

Bound substr(const Call& c) {
    return c.make(
        text::format("substr({}, CAST({} AS BIGINT), CAST({} AS BIGINT))", c.sql(0), c.sql(1), c.sql(2)),
        Ty::Text);
}

// Forms whose SQL is one template over the arguments in order.
template <const char* Template, Ty::Value Result> Bound templated(const Call& c) {
    // Each hole takes the next argument, so a template must not have more holes than the
    // function's least argument count. Arguments without a hole are dropped, as with the second
    // one of STRING. The search runs over the template and not over the output, so braces inside
    // an argument's SQL are never taken for holes.
    std::string sql = Template;
    std::string out;
    std::size_t arg = 0;
    std::size_t pos = 0;
    for (std::size_t hole = sql.find("{}"); hole != std::string::npos; hole = sql.find("{}", pos)) {
        out += sql.substr(pos, hole - pos) + c.sql(arg++);
        pos = hole + 2;
    }
    return c.make(out + sql.substr(pos), Result);
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char abs_sql[] = "abs({})";
constexpr char dec_sql[] = "round({}, CAST({} AS INTEGER))";
// The engine numbers weekdays from 0 for Sunday, so Sunday becomes 1 and Saturday 7.
constexpr char dow_sql[] = "(dayofweek({}) + 1)";
constexpr char length_sql[] = "length({})";
// A zero divisor becomes NULL, which makes the remainder NULL as well.
constexpr char mod_sql[] = "({} % nullif({}, 0))";
constexpr char round_sql[] = "round({})";
constexpr char string_sql[] = "CAST({} AS VARCHAR)";

// "name(arg)" with the engine's function name.
Bound plain(const Call& c);

const std::array<Function, 30>& library() {
    static const std::array<Function, 30> table = {{
        {"AT", 3, 3, {number, text_only, text_only}, {}, Ty::Number, at},
        {"ABS", 1, 1, {number}, {}, Ty::Number, templated<abs_sql, Ty::Number>},
        {"ALLTRIM", 1, 1, {text_only}, "trim", Ty::Text, plain},
        {"BETWEEN", 3, 3, {}, {}, Ty::Bool, between},
        {"CTOT", 1, 1, {{Ty::Text, Ty::Number, Ty::DateTime, Ty::Time}}, {}, Ty::Time, ctot},
        {"DAY", 1, 1, {dates}, "day", Ty::Number, plain},
        {"DEC", 2, 2, {number, number}, {}, Ty::Number, templated<dec_sql, Ty::Number>},
        {"DOW", 1, 1, {dates}, {}, Ty::Number, templated<dow_sql, Ty::Number>},
        {"FIND", 2, 2, {text_only, any}, {}, Ty::Bool, find},
        {"HOUR", 1, 1, {clock}, "hour", Ty::Number, plain},
        {"INCLUDE", 2, 2, {text_only, text_only}, {}, Ty::Text, include},
        {"ISBLANK", 1, 1, {any}, {}, Ty::Bool, isblank},
        {"LENGTH", 1, 1, {text_only}, {}, Ty::Number, templated<length_sql, Ty::Number>},
        {"LOWER", 1, 1, {text_only}, "lower", Ty::Text, plain},
        {"LTRIM", 1, 1, {text_only}, "ltrim", Ty::Text, plain},
        {"MATCH", 2, std::nullopt, {}, {}, Ty::Bool, match},
        {"MAXIMUM",
         2,
         2,
         {{Ty::Number, Ty::Date, Ty::DateTime, Ty::Time, Ty::Text}, any},
         {},
         Ty::Unsupported,
         maximum},
        {"MINIMUM",
         2,
         2,
         {{Ty::Number, Ty::Date, Ty::DateTime, Ty::Time, Ty::Text}, any},
         {},
         Ty::Unsupported,
         minimum},
        {"MINUTE", 1, 1, {clock}, "minute", Ty::Number, plain},
        {"MOD", 2, 2, {number, number}, {}, Ty::Number, templated<mod_sql, Ty::Number>},
        {"MONTH", 1, 1, {dates}, "month", Ty::Number, plain},
        {"ROUND", 1, 1, {number}, {}, Ty::Number, templated<round_sql, Ty::Number>},
        {"SECOND", 1, 1, {clock}, "second", Ty::Number, plain},
        // A second argument (the old width) is accepted and has no effect.
        {"STRING", 1, 2, {number, any}, {}, Ty::Text, templated<string_sql, Ty::Text>},
        {"SUBSTR", 3, 3, {text_only, number, number}, {}, Ty::Text, substr},
        {"TRIM", 1, 1, {text_only}, "rtrim", Ty::Text, plain},
        {"UPPER", 1, 1, {text_only}, "upper", Ty::Text, plain},
        {"VALUE", 1, 2, {text_only, number}, {}, Ty::Number, value},
        {"YEAR", 1, 1, {dates}, "year", Ty::Number, plain},
        // The same function as SUBSTR under its longer name; not listed among the available ones.
        {"SUBSTRING", 3, 3, {text_only, number, number}, {}, Ty::Text, substr},
    }};
    return table;
}

// Leaves out the last row, SUBSTRING. A new listed function goes above that row, and this count
// and the array size must grow with it.
constexpr std::size_t listed_count = 29;

// The comparison is exact, so the name must already be in upper case. The pointer stays valid
// because the table is static.
const Function* lookup(std::string_view upper) {
    const auto& table = library();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const Function& f) { return f.name == upper; });
    return it == table.end() ? nullptr : &*it;
}

Bound plain(const Call& c) {
    // The name was copied from a table row, so the lookup finds that row again. It must have an
    // engine name: TRIM, for example, becomes rtrim(arg).
    const Function* f = lookup(c.name);
    return c.make(text::format("{}({})", f->engine, c.sql(0)), f->result);
}

std::string available() {
    std::string out;
    for (std::size_t i = 0; i < listed_count; ++i) {
        out += (i ? ", " : "") + std::string(library()[i].name);
    }
    return out;
}

// Wording for the count error: "2 or more" for MATCH, "3" for AT, and a range from 1 to 2 for
// VALUE.
std::string expected_count(const Function& f) {
    if (!f.max_args) {
        return text::format("{} or more", f.min_args);
    }
    if (*f.max_args == f.min_args) {
        return std::to_string(f.min_args);
    }
    return text::format("{}\u2013{}", f.min_args, *f.max_args);
}

std::string type_list(const std::vector<Ty>& types) {
    std::string out;
    for (std::size_t i = 0; i < types.size(); ++i) {
        out += (i ? " or " : "") + std::string(types[i].display_name());
    }
    return out;
}

} // namespace

Bound bind_call(std::string_view name, std::vector<BExpr> args, Span span) {
    const std::string upper = text::ascii_upper(name);
    const Function* f = lookup(upper);
    if (f == nullptr) {
        return fail_at(text::format("Unknown function {}(). Available: {}", upper, available()), span);
    }
    if (args.size() < f->min_args || (f->max_args && args.size() > *f->max_args)) {
        return fail_at(
            text::format("{}() takes {} argument(s), got {}", upper, expected_count(*f), args.size()), span);
    }
    // Stops at the shorter of the two lists: VALUE may come with one argument for its two type
    // lists, and MATCH has arguments but no lists.
    for (std::size_t i = 0; i < std::min(args.size(), f->types.size()); ++i) {
        const auto& allowed = f->types[i];
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), args[i].ty) == allowed.end()) {
            return fail_at(text::format("{}() argument {} must be {}, not {}", upper, i + 1,
                                        type_list(allowed), args[i].ty.display_name()),
                           args[i].span);
        }
    }
    return f->build(Call{f->name, std::move(args), span});
}

} // namespace analytics::functions
