// The text-to-type conversion shared by the commit of an import, column retyping, the kind
// suggestion and the command language, and its dry run.
#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "convert/convert.hpp"

namespace convert {

namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        out.append(p);
    }
    return out;
}

// Grouping commas are dropped only from values that are grouped correctly (1,234,567.5); any other
// comma stays and makes the cast fail, so 1,23 or 1.234,56 never turn into a different number.
// The argument is text already trimmed.
std::string strip_thousands(std::string_view t) {
    return cat({"CASE WHEN NOT contains(", t, ", ',') THEN ", t, " WHEN regexp_full_match(", t,
                ", '[+-]?[0-9]{1,3}(,[0-9]{3})+([.][0-9]+)?') THEN replace(", t, ", ',', '') ELSE ", t,
                " END"});
}

// True when the strptime format reads a year with %Y ("%%" is a literal percent sign).
bool reads_full_year(std::string_view format) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        std::size_t spec = i + 1;
        if (format[spec] == '-' && spec + 1 < format.size()) {
            ++spec;
        }
        if (format[spec] == 'Y') {
            return true;
        }
        i = spec;
    }
    return false;
}

// The engine's casts read "31/12/24" as the year 31 and "24-12-31" as the year 24, so a value
// without a format is only taken as a date or time stamp when it begins with a four-digit year.
std::string iso_cast(std::string_view trimmed, std::string_view type) {
    return cat({"CASE WHEN ", trimmed, " GLOB '[0-9][0-9][0-9][0-9][!0-9]*' THEN TRY_CAST(", trimmed, " AS ",
                type, ") END"});
}

// strptime's %Y also accepts one to three digits ("24" becomes the year 24); where the format says
// %Y the year must have four digits. The parse is written twice but the engine computes it once.
std::string formatted(std::string_view trimmed, std::string_view format,
                      std::optional<std::string_view> type) {
    const std::string parse = cat({"TRY_STRPTIME(", trimmed, ", ", names::quote_literal(format), ")"});
    const std::string value = type ? cat({"CAST(", parse, " AS ", *type, ")"}) : parse;
    if (!reads_full_year(format)) {
        return value;
    }
    return cat({"CASE WHEN year(", parse, ") >= 1000 THEN ", value, " END"});
}

} // namespace

// A value is blank when it is NULL or empty after trim(). A value that begins with a printable ASCII
// character other than a space is not, which a plain comparison shows and spares most values the
// trim (byte order puts every such value between '!' and '~', and values starting with '~' only
// take the slow road).
std::string non_blank_test(std::string_view q) {
    return cat({"(", q, " IS NOT NULL AND ((", q, " >= '!' AND ", q, " < '~') OR trim(", q, ") <> ''))"});
}

std::string non_blank_count(std::string_view q) {
    return cat({"(count(", q, ") - count(CASE WHEN (", q, " < '!' OR ", q, " > '~') AND trim(", q,
                ") = '' THEN 1 END))"});
}

std::string leading_zero_test(std::string_view q) {
    return cat({"(contains(", q, ", '0') AND regexp_full_match(trim(", q, "), '[+-]?0[0-9]+([.][0-9]*)?'))"});
}

std::string count_where(std::string_view condition) {
    return cat({"count(CASE WHEN ", condition, " THEN 1 END)"});
}

namespace {

// The conversion of text that is already trimmed.
std::string convert_trimmed(std::string_view t, ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Integer: {
        const std::string s = strip_thousands(t);
        return cat({"CASE WHEN regexp_full_match(", s, ", '[+-]?[0-9]+([.]0+)?') THEN TRY_CAST(", s,
                    " AS BIGINT) END"});
    }
    case ColumnKind::Number:
        return cat({"TRY_CAST(", strip_thousands(t), " AS DOUBLE)"});
    case ColumnKind::Currency:
        return cat({"TRY_CAST(", strip_thousands(t), " AS DECIMAL(18,2))"});
    case ColumnKind::Date:
        return iso_cast(t, "DATE");
    case ColumnKind::Datetime:
        return iso_cast(t, "TIMESTAMP");
    case ColumnKind::Boolean:
        // The engine's boolean words are at most five bytes long; a failed cast costs far more than
        // the length test.
        return cat({"CASE WHEN strlen(", t, ") <= 5 THEN TRY_CAST(", t, " AS BOOLEAN) END"});
    case ColumnKind::Time:
        // The engine's time cast reads a bare date ("31/12/24") as midnight and drops a leading date
        // or a trailing zone ("31/12/24 10:00" becomes 10:00), so only a value that is nothing but a
        // time of day reaches it. Twelve-hour values go through their formats, which match whole.
        return cat(
            {"CASE WHEN strpos(", t, ", ':') = 0 THEN NULL WHEN regexp_matches(upper(", t,
             "), '[AP]M$') THEN CAST(TRY_STRPTIME(upper(", t,
             "), ['%I:%M %p', '%I:%M:%S %p', '%I:%M%p', '%I:%M:%S%p']) AS TIME) WHEN regexp_full_match(", t,
             ", '[0-9]{1,2}:[0-9]{1,2}(:[0-9]{1,2}([.][0-9]+)?)?') THEN TRY_CAST(", t, " AS TIME) END"});
    default:
        return std::string(t);
    }
}

// trim() decodes every character of a value to find the space separators at its ends. A value of
// ASCII characters that neither begins nor ends with a blank is its own trim, and most values are,
// so they skip it; the result is the same either way.
std::string trim_when_needed(std::string_view e, ColumnKind kind) {
    return cat({"CASE WHEN length(", e, ") = strlen(", e, ") AND NOT prefix(", e, ", ' ') AND NOT suffix(", e,
                ", ' ') THEN ", convert_trimmed(e, kind), " ELSE ",
                convert_trimmed(cat({"trim(", e, ")"}), kind), " END"});
}

} // namespace

std::string convert_text(std::string_view e, ColumnKind kind, std::optional<std::string_view> format) {
    std::optional<std::string_view> f;
    if (format) {
        const std::string_view trimmed = unicode::trim(*format);
        if (!trimmed.empty()) {
            f = trimmed;
        }
    }
    const std::string t = cat({"trim(", e, ")"});
    switch (kind) {
    case ColumnKind::Text:
        return std::string(e);
    case ColumnKind::Integer:
    case ColumnKind::Number:
    case ColumnKind::Currency:
    case ColumnKind::Boolean:
        return trim_when_needed(e, kind);
    case ColumnKind::Date:
        return f ? formatted(t, *f, "DATE") : trim_when_needed(e, kind);
    case ColumnKind::Datetime:
        return f ? formatted(t, *f, std::nullopt) : trim_when_needed(e, kind);
    case ColumnKind::Time:
        return f ? formatted(t, *f, "TIME") : trim_when_needed(e, kind);
    }
    return std::string(e);
}

std::string conversion_expr(std::string_view column, ColumnKind kind,
                            std::optional<std::string_view> format) {
    return convert_text(names::quote_ident(column), kind, format);
}

Result<ColumnCheck> check_conversion(db::Connection& conn, std::string_view table, std::string_view column,
                                     ColumnKind kind, std::optional<std::string_view> format,
                                     const std::atomic<bool>* cancel) {
    const std::string converted = convert_text(column, kind, format);
    const std::string nb = non_blank_test(column);
    const std::string bad = cat({nb, " AND (", converted, ") IS NULL"});
    auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

    // Every count comes from one scan of the table, so a check reads the column once however many
    // of its counts the kind asks for.
    const bool money = kind == ColumnKind::Currency;
    const bool numeric = kind == ColumnKind::Integer || kind == ColumnKind::Number || money;
    std::string counts = cat({"count(*) FILTER (WHERE ", bad, ")"});
    if (money) {
        counts += cat({", count(*) FILTER (WHERE ", nb, " AND regexp_full_match(",
                       strip_thousands(cat({"trim(", column, ")"})), ", '[+-]?[0-9]*[.][0-9]{3,}'))"});
    }
    if (numeric) {
        counts += cat({", count(*) FILTER (WHERE ", nb, " AND ", leading_zero_test(column), ")"});
    }
    if (cancelled()) {
        return fail(std::string(kCheckCancelled));
    }
    auto totals = conn.query(cat({"SELECT ", counts, " FROM ", table}));
    if (!totals) {
        return fail(text::format("Invalid format or type: {}", totals.error().message));
    }
    auto count_at = [&](std::uint64_t col) {
        const auto n = totals->int64(col, 0).value_or(0);
        return n > 0 ? static_cast<std::uint64_t>(n) : 0;
    };
    ColumnCheck check;
    check.invalid_count = count_at(0);
    if (money) {
        check.rounded_count = count_at(1);
    }
    if (numeric) {
        check.leading_zero_count = count_at(money ? 2 : 1);
    }

    if (check.invalid_count > 0) {
        if (cancelled()) {
            return fail(std::string(kCheckCancelled));
        }
        auto r =
            TRY(conn.query(cat({"SELECT DISTINCT ", column, " FROM ", table, " WHERE ", bad, " LIMIT 5"})));
        for (std::uint64_t i = 0; i < r.row_count(); ++i) {
            check.examples.push_back(r.text(0, i).value_or(""));
        }
    }

    // The first values in stored order: a scan of one table keeps it, where "ORDER BY rowid" would
    // sort by a column that happens to be named rowid.
    if (cancelled()) {
        return fail(std::string(kCheckCancelled));
    }
    auto pairs = TRY(conn.query(cat({"SELECT ", column, ", CAST((", converted, ") AS VARCHAR) FROM ", table,
                                     " WHERE ", nb, " LIMIT 3"})));
    for (std::uint64_t i = 0; i < pairs.row_count(); ++i) {
        check.preview.emplace_back(pairs.text(0, i).value_or(""), pairs.text(1, i));
    }
    return check;
}

void to_json(nlohmann::ordered_json& out, const ColumnCheck& value) {
    out = nlohmann::ordered_json::object();
    out["invalid_count"] = value.invalid_count;
    out["examples"] = value.examples;
    auto pairs = nlohmann::ordered_json::array();
    for (const auto& [source, converted] : value.preview) {
        pairs.push_back(nlohmann::ordered_json::array(
            {source, converted ? nlohmann::ordered_json(*converted) : nlohmann::ordered_json(nullptr)}));
    }
    out["preview"] = std::move(pairs);
    out["rounded_count"] = value.rounded_count;
    out["leading_zero_count"] = value.leading_zero_count;
    out["sample_rows"] =
        value.sample_rows ? nlohmann::ordered_json(*value.sample_rows) : nlohmann::ordered_json(nullptr);
}

} // namespace convert
