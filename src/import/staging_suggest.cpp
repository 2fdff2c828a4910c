// Suggestion of a kind and a date format for every staged column, and of a table name.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/staging.hpp"

namespace staging {

namespace {

constexpr std::uint64_t kSampleRows = 50000;
constexpr std::uint64_t kSampleValues = 5;
// The first values of a column are looked for in this many staged rows before a query of its own.
constexpr std::uint64_t kSampleHead = 200;
// Columns counted by one query of the suggestion, with a look at the cancel flag between them.
constexpr std::size_t kProfileBatch = 1000;
// Beyond this many columns the non-blank counts are taken as (column, value) pairs.
constexpr std::size_t kWideColumns = 64;

struct DateCandidate {
    ColumnKind kind;
    std::string format;
};

// Day-first bases come before their month-first twins, so a sample that reads both ways (every day
// 12 or less) is taken as day-first.
const std::vector<DateCandidate>& date_candidates() {
    static const std::vector<DateCandidate> candidates = [] {
        const std::array<std::string_view, 8> bases = {"%d/%m/%Y", "%m/%d/%Y", "%d-%m-%Y", "%d.%m.%Y",
                                                       "%Y/%m/%d", "%d-%b-%Y", "%d %b %Y", "%d %B %Y"};
        std::vector<DateCandidate> out;
        for (std::string_view base : bases) {
            out.push_back({ColumnKind::Date, std::string(base)});
        }
        for (std::string_view base : bases) {
            out.push_back({ColumnKind::Datetime, text::format("{}{}", base, " %H:%M:%S")});
            out.push_back({ColumnKind::Datetime, text::format("{}{}", base, " %H:%M")});
        }
        return out;
    }();
    return candidates;
}

// A cheap condition that every value the format parses satisfies: its literal characters appear in
// order, and a month name needs a letter. Values failing a parse are costly for the engine, and most
// values of a column fail most of the candidates.
std::string parse_precondition(std::string_view q, std::string_view format) {
    std::string pattern = "%";
    bool names_month = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            names_month = names_month || format[i + 1] == 'b' || format[i + 1] == 'B';
            ++i;
        } else if (c != ' ') {
            pattern += c;
            pattern += '%';
        }
    }
    std::string out = std::string(q) + " LIKE " + names::quote_literal(pattern);
    return names_month ? out + " AND " + std::string(q) + " GLOB '*[A-Za-z]*'" : out;
}

std::uint64_t unsigned_of(std::optional<std::int64_t> v) {
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

std::string converts_count(std::string_view nb, std::string_view extra, const std::string& converted) {
    return convert::count_where(text::format("{}{} AND {} IS NOT NULL", nb, extra, converted));
}

struct SampleCounts {
    std::uint64_t non_blank = 0, leading_zero = 0, integer = 0, number = 0, boolean = 0, date = 0,
                  datetime = 0, time = 0, inexact = 0;
};

// A whole number of more than fifteen digits that a double would not hold exactly (an account or
// card number too long for the integer kind). Only runs of sixteen digits or more can be one.
std::string inexact_whole_test(std::string_view q) {
    const std::string t = "trim(" + std::string(q) + ")";
    return "(strlen(" + std::string(q) + ") >= 16 AND regexp_full_match(" + t +
           ", '[+-]?[0-9]{16,}') AND TRY_CAST(" + t + " AS HUGEINT) IS DISTINCT FROM TRY_CAST(TRY_CAST(" + t +
           " AS DOUBLE) AS HUGEINT))";
}

ColumnKind choose_kind(const SampleCounts& c, bool& try_formats) {
    try_formats = false;
    if (c.non_blank == 0 || c.leading_zero > 0) {
        return ColumnKind::Text;
    }
    const double h = static_cast<double>(c.non_blank) * 0.99;
    auto fits = [h](std::uint64_t n) { return n > 0 && h <= static_cast<double>(n); };
    if (fits(c.integer) && c.integer == c.number) {
        return ColumnKind::Integer;
    }
    // Identifiers that a number column would round stay text, as codes with leading zeros do.
    if (fits(c.number) && c.inexact > 0) {
        return ColumnKind::Text;
    }
    if (fits(c.number)) {
        return ColumnKind::Number;
    }
    if (fits(c.boolean)) {
        return ColumnKind::Boolean;
    }
    if (fits(c.date)) {
        return ColumnKind::Date;
    }
    if (fits(c.datetime)) {
        return ColumnKind::Datetime;
    }
    if (fits(c.time)) {
        return ColumnKind::Time;
    }
    try_formats = true;
    return ColumnKind::Text;
}

// For each of the columns at `batch` (positions in `columns`), how many of its non-blank sampled
// values each date-format candidate reads, in candidate order; one query for the batch.
Result<std::vector<std::vector<std::uint64_t>>> detect_date_formats(db::Connection& conn,
                                                                    std::string_view sample_source,
                                                                    const std::vector<std::string>& columns,
                                                                    const std::vector<std::size_t>& batch) {
    const std::string v = "v";
    const std::string nb = convert::non_blank_test(v);
    std::vector<std::string> counts;
    for (const auto& candidate : date_candidates()) {
        counts.push_back(converts_count(nb, " AND " + parse_precondition(v, candidate.format),
                                        convert::convert_text(v, candidate.kind, candidate.format)));
    }
    std::string on;
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        on += (on.empty() ? "" : ", ") + names::quote_ident(columns[batch[i]]);
        position.emplace(columns[batch[i]], i);
    }
    auto r = TRY(
        conn.query(text::format("SELECT k, {} FROM (UNPIVOT (SELECT {} FROM {}) ON {} INTO NAME k VALUE v) "
                                "GROUP BY k",
                                text::join(counts), on, sample_source, on)));
    std::vector<std::vector<std::uint64_t>> out(batch.size());
    for (std::uint64_t row = 0; row < r.row_count(); ++row) {
        const auto found = position.find(r.text(0, row).value_or(""));
        if (found == position.end()) {
            continue;
        }
        for (std::size_t k = 0; k < counts.size(); ++k) {
            out[found->second].push_back(unsigned_of(r.int64(k + 1, row)));
        }
    }
    return out;
}

} // namespace

Result<NonBlankCounts> non_blank_counts(db::Connection& conn, std::string_view source,
                                        const std::vector<std::string>& columns) {
    // A count per column binds in time that grows with the square of the column count; a wide
    // source is counted as (column, value) pairs instead, in one pass over it. Each row gives one
    // pair per column (NULL read as empty text, which is blank too), so every group counts the rows.
    if (columns.size() > kWideColumns) {
        std::string list;
        std::unordered_map<std::string, std::size_t> position;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            list += (c ? ", " : "") + text::format("coalesce({}, '') AS {}", names::quote_ident(columns[c]),
                                                   names::quote_ident(columns[c]));
            position.emplace(columns[c], c);
        }
        std::string on;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            on += (c ? ", " : "") + names::quote_ident(columns[c]);
        }
        auto r =
            conn.query(text::format("SELECT k, count(*), {} FROM (UNPIVOT (SELECT {} FROM {}) ON {} INTO "
                                    "NAME k VALUE v) GROUP BY k",
                                    convert::non_blank_count("v"), list, source, on));
        if (!r) {
            return fail(text::format("Could not analyse columns: {}", r.error().message));
        }
        NonBlankCounts counts{0, std::vector<std::uint64_t>(columns.size(), 0)};
        for (std::uint64_t row = 0; row < r->row_count(); ++row) {
            const auto found = position.find(r->text(0, row).value_or(""));
            if (found != position.end()) {
                counts.rows = unsigned_of(r->int64(1, row));
                counts.counts[found->second] = unsigned_of(r->int64(2, row));
            }
        }
        return counts;
    }
    std::string sql = "SELECT count(*)";
    for (const auto& col : columns) {
        sql += ", " + convert::non_blank_count(names::quote_ident(col));
    }
    sql += " FROM ";
    sql += source;
    auto r = conn.query(sql);
    if (!r) {
        return fail(text::format("Could not analyse columns: {}", r.error().message));
    }
    if (r->row_count() != 1) {
        return fail(text::format("Could not analyse columns: {}", "no result row"));
    }
    NonBlankCounts counts{unsigned_of(r->int64(0, 0)), {}};
    for (std::uint64_t i = 0; i < columns.size(); ++i) {
        counts.counts.push_back(unsigned_of(r->int64(i + 1, 0)));
    }
    return counts;
}

bool looks_like_dates(const std::vector<std::string>& samples) {
    if (samples.empty()) {
        return false;
    }
    for (const auto& sample : samples) {
        const std::string_view v = unicode::trim(sample);
        if (v.size() < 6 || v[0] < '0' || v[0] > '9' || v.find_first_of("/-. ") == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

Result<std::optional<std::pair<ColumnKind, std::string>>> detect_date_format(db::Connection& conn,
                                                                             std::string_view sample_source,
                                                                             std::string_view column,
                                                                             std::uint64_t non_blank) {
    const std::string nb = convert::non_blank_test(names::quote_ident(column));
    std::vector<std::string> counts;
    const std::string q = names::quote_ident(column);
    for (const auto& candidate : date_candidates()) {
        counts.push_back(converts_count(nb, " AND " + parse_precondition(q, candidate.format),
                                        convert::conversion_expr(column, candidate.kind, candidate.format)));
    }
    auto r = TRY(conn.query("SELECT " + text::join(counts) + " FROM " + std::string(sample_source)));
    std::size_t best = 0;
    std::uint64_t best_count = 0;
    for (std::size_t i = 0; i < date_candidates().size(); ++i) {
        const std::uint64_t n = unsigned_of(r.int64(i, 0));
        if (i == 0 || n > best_count) {
            best = i;
            best_count = n;
        }
    }
    if (best_count > 0 && static_cast<double>(best_count) >= static_cast<double>(non_blank) * 0.99) {
        const auto& c = date_candidates()[best];
        return std::optional<std::pair<ColumnKind, std::string>>(std::pair(c.kind, c.format));
    }
    return std::optional<std::pair<ColumnKind, std::string>>();
}

Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel,
                                          std::optional<std::uint64_t> detect_rows) {
    auto columns = TRY(staged_columns_in(conn, std::nullopt, staging_id));
    auto record = TRY(csv_source(conn, std::nullopt, staging_id));
    if (!record) {
        return profile(
            conn, staging_id, error_counts, cancel,
            [&] { return non_blank_counts(conn, staged_ref(staging_id), columns); }, detect_rows);
    }
    return profile(
        conn, staging_id, error_counts, cancel,
        [&]() -> Result<NonBlankCounts> {
            NonBlankCounts counts{(record)->row_count, {}};
            for (const auto& col : columns) {
                std::uint64_t n = 0;
                for (const auto& [name, count] : (record)->non_blank) {
                    if (name == col) {
                        n = count;
                        break;
                    }
                }
                counts.counts.push_back(n);
            }
            return counts;
        },
        detect_rows);
}

Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel, const WholeCounts& whole,
                                          std::optional<std::uint64_t> detect_rows) {
    auto columns = TRY(staged_columns_in(conn, std::nullopt, staging_id));
    const std::string table = staged_ref(staging_id);
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    auto stored = TRY(conn.query("SELECT count(*) FROM " + table));
    const std::uint64_t staged_rows = unsigned_of(stored.int64(0, 0));

    // The engine binds a query of many aggregates in time that grows with the square of their number,
    // so the counts never name the columns one by one, and wide files are counted in batches of
    // columns. Batches must all see the same sample: when the sample is a part of the staged rows it
    // is drawn once into a temporary table.
    std::string sample = text::format("(SELECT * FROM {} USING SAMPLE reservoir({} ROWS) REPEATABLE (42))",
                                      table, kSampleRows);
    std::optional<std::string> drawn;
    if (detect_rows) {
        sample = *detect_rows == 0 ? table : text::format("(SELECT * FROM {} LIMIT {})", table, *detect_rows);
    } else if (columns.size() > kProfileBatch && staged_rows > kSampleRows) {
        drawn = names::quote_ident("__sample_" + std::string(staging_id));
        if (auto made =
                conn.execute("CREATE OR REPLACE TEMPORARY TABLE " + *drawn + " AS SELECT * FROM " + sample);
            !made) {
            return fail(text::format("Could not analyse columns: {}", made.error().message));
        }
        sample = *drawn;
    }
    struct DropDrawn {
        db::Connection& conn;
        const std::optional<std::string>& name;
        ~DropDrawn() {
            if (name) {
                (void)conn.execute("DROP TABLE IF EXISTS " + *name);
            }
        }
    } drop_drawn{conn, drawn};

    // The counts are taken over the sample turned into (column, value) pairs, grouped by column: one
    // set of nine aggregates whatever the width. Blank values, NULL among them, count for nothing,
    // so the pairs leave out NULL as the unpivot does.
    const std::string v = "v";
    const std::string nb = convert::non_blank_test(v);
    std::vector<std::string> items{convert::non_blank_count(v),
                                   convert::count_where(nb + " AND " + convert::leading_zero_test(v))};
    for (ColumnKind kind : {ColumnKind::Integer, ColumnKind::Number, ColumnKind::Boolean, ColumnKind::Date,
                            ColumnKind::Datetime, ColumnKind::Time}) {
        items.push_back(converts_count(nb, kind == ColumnKind::Date ? " AND strpos(v, ':') = 0" : "",
                                       convert::convert_text(v, kind, std::nullopt)));
    }
    items.push_back(convert::count_where(nb + " AND " + inexact_whole_test(v)));

    std::vector<SampleCounts> sampled(columns.size(), SampleCounts{});
    for (std::size_t first = 0; first < columns.size(); first += kProfileBatch) {
        if (cancelled()) {
            return fail("Import cancelled");
        }
        const std::size_t last = std::min(columns.size(), first + kProfileBatch);
        std::string on;
        std::unordered_map<std::string, std::size_t> position;
        for (std::size_t c = first; c < last; ++c) {
            on += (on.empty() ? "" : ", ") + names::quote_ident((columns)[c]);
            position.emplace((columns)[c], c);
        }
        auto r = conn.query(
            text::format("SELECT k, {} FROM (UNPIVOT (SELECT {} FROM {}) ON {} INTO NAME k VALUE v) "
                         "GROUP BY k",
                         text::join(items), on, sample, on));
        if (!r) {
            return fail(text::format("Could not analyse columns: {}", r.error().message));
        }
        for (std::uint64_t row = 0; row < r->row_count(); ++row) {
            const auto found = position.find(r->text(0, row).value_or(""));
            if (found == position.end()) {
                continue;
            }
            auto at = [&](std::uint64_t k) { return unsigned_of(r->int64(k + 1, row)); };
            sampled[found->second] = {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)};
        }
    }

    // The first values of every column are read from the first staged rows at once, and the date
    // formats of those that look like dates a batch of columns a query: a statement per column would
    // be most of a wide file's staging.
    std::vector<std::vector<std::string>> samples(columns.size());
    {
        // A plain scan yields the staged rows in the order they were stored; ordering by rowid would
        // read a user column that happens to be called rowid.
        auto head = TRY(conn.query(text::format("SELECT * FROM {} LIMIT {}", table, kSampleHead)));
        for (std::uint64_t row = 0; row < head.row_count(); ++row) {
            for (std::size_t c = 0; c < columns.size() && c < head.column_count(); ++c) {
                if (samples[c].size() >= kSampleValues) {
                    continue;
                }
                // Blank as the engine's trim() sees it: nothing but spaces.
                auto value = head.text(c, row);
                if (value && value->find_first_not_of(' ') != std::string::npos) {
                    samples[c].push_back(std::move(*value));
                }
            }
        }
    }

    std::vector<StagedColumn> out;
    std::vector<std::size_t> date_like;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string& name = (columns)[c];
        StagedColumn column;
        column.source = name;
        column.suggested_name = std::string(unicode::trim(name));
        column.samples = std::move(samples[c]);
        // A column whose first staged rows hold fewer values than a sample reads further down.
        if (column.samples.size() < kSampleValues && staged_rows > kSampleHead) {
            const std::string q = names::quote_ident(name);
            auto more = TRY(conn.query(text::format("SELECT {} FROM {} WHERE {} LIMIT {}", q, table,
                                                    convert::non_blank_test(q), kSampleValues)));
            column.samples.clear();
            for (std::uint64_t i = 0; i < more.row_count(); ++i) {
                column.samples.push_back(more.text(0, i).value_or(""));
            }
        }
        bool try_formats = false;
        column.suggested_kind = choose_kind(sampled[c], try_formats);
        if (try_formats && looks_like_dates(column.samples)) {
            date_like.push_back(c);
        }
        column.excel_error_count = c < error_counts.size() ? error_counts[c] : 0;
        out.push_back(std::move(column));
    }
    for (std::size_t first = 0; first < date_like.size(); first += kProfileBatch) {
        if (cancelled()) {
            return fail("Import cancelled");
        }
        const std::vector<std::size_t> batch(
            date_like.begin() + static_cast<std::ptrdiff_t>(first),
            date_like.begin() +
                static_cast<std::ptrdiff_t>(std::min(date_like.size(), first + kProfileBatch)));
        auto found = TRY(detect_date_formats(conn, sample, columns, batch));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const std::vector<std::uint64_t>& counts = (found)[i];
            std::size_t best = 0;
            for (std::size_t k = 1; k < counts.size(); ++k) {
                best = counts[k] > counts[best] ? k : best; // a tie keeps the earlier candidate
            }
            const double needed = static_cast<double>(sampled[batch[i]].non_blank) * 0.99;
            if (!counts.empty() && counts[best] > 0 && static_cast<double>(counts[best]) >= needed) {
                out[batch[i]].suggested_kind = date_candidates()[best].kind;
                out[batch[i]].suggested_format = date_candidates()[best].format;
            }
        }
    }
    auto counts = TRY(whole());
    for (std::size_t c = 0; c < out.size() && c < counts.counts.size(); ++c) {
        out[c].blank_count = counts.rows > counts.counts[c] ? counts.rows - counts.counts[c] : 0;
    }
    return out;
}

Result<std::string> suggest_table_name(db::Connection& conn, std::string_view path) {
    auto tables = TRY(query::list_tables(conn));
    return names::unique_name(names::table_name_from_path(path), tables);
}

std::vector<ColumnSpec> default_specs(const std::vector<StagedColumn>& columns) {
    std::vector<ColumnSpec> specs;
    for (const auto& c : columns) {
        specs.push_back({c.source, c.suggested_name, c.suggested_kind, c.suggested_format, true});
    }
    return specs;
}

} // namespace staging
