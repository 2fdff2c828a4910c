/*
 * Builds a table profile from one wide aggregate query plus follow-up queries for histograms,
 * frequent values and periods. `compute` first turns each column into a kind and a run of SELECT
 * expressions, then walks the single result row with a moving position to fill the matching stats.
 * The two passes share no names, only order, so the expressions added, the offsets read and the
 * totals in `expressions` must change together. An error in any query ends the whole computation.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"
#include "profile/profile.hpp"

namespace profile {

namespace {

constexpr int bin_count = 20;
constexpr int top_limit = 10;

// Aggregates over no values give NULL, and NaN or infinity can come from the data; all become 0.0.
// JSON has no form for non-finite numbers, so one would be written as null and make the cached
// body unreadable.
double measure(const db::QueryResult& r, std::uint64_t col) {
    const auto v = r.real(col, 0);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// NULL and negative results become 0, so the cast to unsigned cannot wrap.
std::uint64_t count_at(const db::QueryResult& r, std::uint64_t col) {
    const auto v = r.int64(col, 0);
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// How many result columns each kind takes, the leading non-null count included. Numeric is 1
// count, 6 aggregates, 2 conditional counts and 2 quantiles, which makes 11.
std::size_t expressions(Kind kind) {
    switch (kind) {
    case Kind::numeric:
        return 11;
    case Kind::date:
        return 4;
    case Kind::boolean:
        return 3;
    case Kind::categorical:
        return 2;
    }
    return 2;
}

} // namespace

Kind kind_of(std::string_view sql_type) {
    const db::SqlType type = db::classify(sql_type);
    if (type.numeric()) {
        return Kind::numeric;
    }
    // Timestamps share the date profile; whatever matches none of these tests falls through to
    // categorical.
    if (type.family == db::TypeFamily::date || type.family == db::TypeFamily::timestamp) {
        return Kind::date;
    }
    if (type.family == db::TypeFamily::boolean) {
        return Kind::boolean;
    }
    return Kind::categorical;
}

// Three rows with columns a and b give "3|a:INTEGER,b:VARCHAR". Column order is part of the text,
// so reordering columns also makes a cached profile stale.
std::string signature(std::uint64_t row_count, const std::vector<ColumnInfo>& columns) {
    std::string items;
    for (const ColumnInfo& c : columns) {
        if (!items.empty()) {
            items += ",";
        }
        items += text::format("{}:{}", c.name, c.sql_type);
    }
    return text::format("{}|{}", row_count, items);
}

Result<std::vector<Bin>> histogram(db::Connection& conn, const std::string& table_sql, const std::string& c,
                                   double lo, double hi) {
    // The tolerance grows with the size of the bounds but never drops below 1e-9. For lo = hi = 5
    // it is 5e-9, and the range counts as a single point.
    const double eps = std::max({std::fabs(lo), std::fabs(hi), 1.0}) * 1e-9;
    // Returning here keeps the bin width above zero for the division in the query below. The one
    // bin has equal start and end, and its count takes in values up to the tolerance outside the
    // bounds.
    if (hi - lo <= eps) {
        auto r = TRY(
            conn.query_params(text::format("SELECT count(*) FROM {} WHERE {} BETWEEN ? AND ?", table_sql, c),
                              lo - eps, hi + eps));
        const double mid = (lo + hi) * 0.5;
        return std::vector<Bin>{Bin{mid, mid, r.row_count() ? count_at(r, 0) : 0}};
    }
    const double width = (hi - lo) / bin_count;
    // The engine assigns the bins: for 0 to 100 the width is 5, so 12 falls in bin 2. The value
    // 100 gives index 20, which `least` moves into the last bin, 19. Parameters follow the
    // placeholders in the text: lo, width, lo, hi.
    auto r = TRY(conn.query_params(
        text::format("SELECT least(CAST(floor(({} - ?) / ?) AS BIGINT), {}) AS b, count(*)\n"
                     "         FROM {} WHERE {} BETWEEN ? AND ? GROUP BY 1",
                     c, bin_count - 1, table_sql, c),
        lo, width, lo, hi));
    // GROUP BY returns no row for an empty bin; starting from zeros keeps such bins in the output
    // with count 0.
    std::array<std::uint64_t, bin_count> counters{};
    for (std::uint64_t row = 0; row < r.row_count(); ++row) {
        // Bounds the index again before it is used on the array.
        const auto b = std::clamp<std::int64_t>(r.int64(0, row).value_or(0), 0, bin_count - 1);
        const auto n = r.int64(1, row).value_or(0);
        counters[static_cast<std::size_t>(b)] += n > 0 ? static_cast<std::uint64_t>(n) : 0;
    }
    std::vector<Bin> bins;
    bins.reserve(bin_count);
    for (int i = 0; i < bin_count; ++i) {
        bins.push_back(Bin{i * width + lo, (i + 1) * width + lo, counters[static_cast<std::size_t>(i)]});
    }
    return bins;
}

Result<std::vector<TopValue>> top_values(db::Connection& conn, const std::string& table_sql,
                                         const std::string& q, std::uint64_t total) {
    // Groups by the text form, and breaks ties in count by that text so the chosen values and
    // their order are stable.
    auto r =
        TRY(conn.query(text::format("SELECT CAST({} AS VARCHAR) AS v, count(*) AS n FROM {}\n"
                                    "         WHERE {} IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT {}",
                                    q, table_sql, q, top_limit)));
    std::vector<TopValue> out;
    out.reserve(r.row_count());
    for (std::uint64_t row = 0; row < r.row_count(); ++row) {
        const auto n = r.int64(1, row).value_or(0);
        TopValue t;
        t.value = r.text(0, row).value_or("");
        t.count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
        // Percentage with two decimals: 1 of 3 gives 3333.3, rounded to 3333, then 33.33. The
        // caller passes the non-null count as total, so NULLs do not lower the shares.
        t.pct = total == 0
                    ? 0.0
                    : std::round(static_cast<double>(t.count) / static_cast<double>(total) * 10000.0) / 100.0;
        out.push_back(std::move(t));
    }
    return out;
}

Result<std::vector<PeriodCount>> periods(db::Connection& conn, const std::string& table_sql,
                                         const std::string& q, std::optional<std::int64_t> month_span) {
    // From 37 months on, periods are years, which keeps the list short. January 2020 to January
    // 2023 is 36 and stays monthly; February 2023 makes it 37. A missing span also means monthly.
    const std::string format = month_span && *month_span >= 37 ? "%Y" : "%Y-%m";
    auto r = TRY(conn.query(text::format("SELECT strftime({}, {}) AS p, count(*) FROM {}\n"
                                         "         WHERE {} IS NOT NULL GROUP BY 1 ORDER BY 1",
                                         q, names::quote_literal(format), table_sql, q)));
    std::vector<PeriodCount> out;
    out.reserve(r.row_count());
    for (std::uint64_t row = 0; row < r.row_count(); ++row) {
        const auto n = r.int64(1, row).value_or(0);
        out.push_back(PeriodCount{r.text(0, row).value_or(""), n > 0 ? static_cast<std::uint64_t>(n) : 0});
    }
    return out;
}

Result<TableProfile> compute(db::Connection& conn, const TableRef& table,
                             const std::vector<ColumnInfo>& columns, std::uint64_t row_count) {
    const std::string table_sql = table.sql();
    std::vector<Kind> kinds;
    std::vector<std::string> select;
    for (const ColumnInfo& column : columns) {
        const Kind kind = kind_of(column.sql_type);
        kinds.push_back(kind);
        const std::string q = names::quote_ident(column.name);
        const std::string c = text::format("CAST({} AS DOUBLE)", q);
        // Comes first for every kind, so the reading loop finds the non-null count at `pos` before
        // it looks at the kind.
        select.push_back(text::format("count({})", q));
        switch (kind) {
        case Kind::numeric:
            // This order is the order of offsets 1 to 6 read below.
            for (const char* f : {"avg", "median", "min", "max", "stddev_samp", "sum"}) {
                select.push_back(text::format("{}({})", f, c));
            }
            select.push_back(text::format("count_if({} = 0)", q));
            select.push_back(text::format("count_if({} < 0)", q));
            select.push_back(text::format("quantile_cont({}, 0.01)", c));
            select.push_back(text::format("quantile_cont({}, 0.99)", c));
            break;
        case Kind::date:
            select.push_back(text::format("CAST(min({}) AS VARCHAR)", q));
            select.push_back(text::format("CAST(max({}) AS VARCHAR)", q));
            select.push_back(text::format("date_diff('month', min({}), max({}))", q, q));
            break;
        case Kind::boolean:
            select.push_back(text::format("count_if({})", q));
            select.push_back(text::format("count_if(NOT {})", q));
            break;
        case Kind::categorical:
            select.push_back(text::format("count(DISTINCT {})", q));
            break;
        }
    }
    std::string list;
    for (const std::string& item : select) {
        if (!list.empty()) {
            list += ", ";
        }
        list += item;
    }
    auto row = TRY(conn.query(text::format("SELECT {} FROM {}", list, table_sql)));
    if (row.row_count() == 0) {
        return fail("profile query returned no row");
    }

    TableProfile out;
    out.table = table.schema == "main" ? table.name : text::format("{}.{}", table.schema, table.name);
    out.row_count = row_count;
    std::uint64_t pos = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string q = names::quote_ident(columns[i].name);
        const std::uint64_t count = count_at(row, pos);
        // `row_count` was obtained by a separate query and may be smaller than this count; the
        // test stops the unsigned subtraction from wrapping. 10 rows with 7 values give 3 nulls.
        const std::uint64_t nulls = row_count > count ? row_count - count : 0;
        ColumnProfile col{columns[i].name, {}};
        switch (kinds[i]) {
        case Kind::numeric: {
            NumericStats s;
            s.count = count;
            s.null_count = nulls;
            s.mean = measure(row, pos + 1);
            s.median = measure(row, pos + 2);
            s.min = measure(row, pos + 3);
            s.max = measure(row, pos + 4);
            s.std_dev = measure(row, pos + 5);
            s.sum = measure(row, pos + 6);
            s.zero_count = count_at(row, pos + 7);
            s.negative_count = count_at(row, pos + 8);
            // Read directly, not through `measure`, because a missing quantile must stay distinct
            // from 0. A column without values thus gets no histogram. The bins span the 1st to
            // 99th percentile, so outliers do not stretch them and their counts can add up to less
            // than `count`.
            const auto p01 = row.real(pos + 9, 0);
            const auto p99 = row.real(pos + 10, 0);
            if (p01 && p99 && std::isfinite(*p01) && std::isfinite(*p99)) {
                auto bins =
                    TRY(histogram(conn, table_sql, text::format("CAST({} AS DOUBLE)", q), *p01, *p99));
                s.histogram = std::move(bins);
            }
            col.stats = std::move(s);
            break;
        }
        case Kind::date: {
            DateStats s;
            s.count = count;
            s.null_count = nulls;
            s.min = row.text(pos + 1, 0).value_or("");
            s.max = row.text(pos + 2, 0).value_or("");
            // Without values there are no periods to group, and min and max stay empty text.
            if (count > 0) {
                auto found = TRY(periods(conn, table_sql, q, row.int64(pos + 3, 0)));
                s.by_month = std::move(found);
            }
            col.stats = std::move(s);
            break;
        }
        case Kind::boolean: {
            BooleanStats s;
            s.true_count = count_at(row, pos + 1);
            s.false_count = count_at(row, pos + 2);
            s.null_count = nulls;
            col.stats = s;
            break;
        }
        case Kind::categorical: {
            CategoricalStats s;
            s.count = count;
            s.null_count = nulls;
            s.distinct_count = count_at(row, pos + 1);
            // When every value is unique each would have count 1, so the ranking is skipped. An
            // empty column, 0 and 0, skips it too.
            if (s.distinct_count != s.count) {
                auto top = TRY(top_values(conn, table_sql, q, count));
                s.top_values = std::move(top);
            }
            col.stats = std::move(s);
            break;
        }
        }
        // Moves to the next column's count; a wrong width here would shift the stats of all later
        // columns.
        pos += expressions(kinds[i]);
        out.columns.push_back(std::move(col));
    }
    out.generated_at = names::now_ms();
    return out;
}

} // namespace profile
