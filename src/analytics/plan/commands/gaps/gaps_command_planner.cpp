#include "analytics/plan/commands/gaps/gaps_command_planner.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands::gaps_command_planner {
namespace {

using analytics::error::CommandError;
using planner::Planned;

__extension__ typedef __int128 i128;

using analytics::error::general;

// EACH PERIOD lists at most this many rows.
constexpr std::int64_t most_listed_periods = 10'000'000;

// A double holds every decimal of up to 15 significant digits exactly enough to read it back; the
// digits beyond are the noise of arithmetic (0.1 + 0.2 prints as 0.30000000000000004), which must
// not count as decimal places of the key.
constexpr int double_digits = 15;
// Ticks stay below 10^37 in magnitude, so that the difference of two ticks fits a HUGEINT.
constexpr std::uint32_t tick_digits = 37;

bool begins_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool is_timestamp(std::string_view type) { return type.size() >= 9 && begins_with(type, "TIMESTAMP"); }

// What the run has read for the plan, handed on to the rest of the planning.
template <class T> using Then = std::function<plan::Next(T)>;

// A step reading the few rows of `sql` whole.
plan::Next read(std::string sql, Then<Result<db::QueryResult>> then) {
    return plan::after("GAPS", plan::step::Rows{std::move(sql), std::move(then)});
}

// The engine type of the column __value of `select`, read by describing it.
plan::Next key_type(std::string_view select, Then<std::string> then) {
    return read(text::format("DESCRIBE {}", select),
                [then = std::move(then)](Result<db::QueryResult> described) -> plan::Next {
                    if (!described) {
                        return general(text::format("GAPS key: {}", described.error().message));
                    }
                    return then(text::ascii_upper(described->text(1, 0).value_or("")));
                });
}

Domain whole(std::string type) { return Domain{"CAST(__value AS HUGEINT)", std::move(type), 1, 0}; }

Domain scaled(std::string type, std::uint32_t scale) {
    if (scale == 0) {
        return whole(std::move(type));
    }
    return Domain{
        text::format("CAST(replace(CAST(CAST(__value AS DECIMAL(38,{})) AS VARCHAR), '.', '') AS HUGEINT)",
                     scale),
        std::move(type), 1, scale};
}

// The text a real number's decimal places are counted on: a double to 15 significant digits, past
// which its digits are the noise of binary arithmetic; a float as the engine writes it.
std::string real_text(std::string_view type, std::string_view value);

// The ticks of a real key come from that same text, read as an exact decimal: cast from the binary
// value to a decimal, a key of 16 or 17 digits would be rounded a second time, and its neighbours'
// ticks would differ by one from the ones its places were counted on.
Domain real_scaled(std::string type, std::uint32_t scale) {
    const std::string shown = real_text(type, "__value");
    const std::string tick =
        scale == 0
            ? text::format("CAST(CAST({} AS DECIMAL(38,0)) AS HUGEINT)", shown)
            : text::format("CAST(replace(CAST(CAST({} AS DECIMAL(38,{})) AS VARCHAR), '.', '') AS HUGEINT)",
                           shown, scale);
    return Domain{tick, std::move(type), 1, scale};
}

// The places after the point of DECIMAL(p,s); 0 when there are none.
std::uint32_t decimal_scale(std::string_view type) {
    const auto comma = type.find(',');
    if (comma == std::string_view::npos) {
        return 0;
    }
    std::string_view digits = type.substr(comma + 1);
    while (!digits.empty() && (digits.back() == ')' || digits.back() == ' ')) {
        digits.remove_suffix(1);
    }
    std::uint32_t scale = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        scale = scale * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return scale;
}

// The decimal places that real-number keys need, read from their shortest faithful text.
std::string real_text(std::string_view type, std::string_view value) {
    return type == "DOUBLE" ? text::format("printf('%.{}g', {})", double_digits, value)
                            : text::format("CAST({} AS VARCHAR)", value);
}

plan::Next real_scale(std::string input, std::string type, Then<std::uint32_t> then) {
    const std::string shown = real_text(type, "__value");
    auto places_sql =
        text::format("SELECT coalesce(bool_or(NOT isfinite(__value)), false), coalesce(max(greatest(0, "
                     "length(rtrim(split_part(split_part(lower({}), 'e', 1), '.', 2), '0')) - "
                     "coalesce(try_cast(split_part(lower({}), 'e', 2) AS INTEGER), 0))), 0) FROM ({})",
                     shown, shown, input);
    return read(std::move(places_sql), [=](Result<db::QueryResult> rows) -> plan::Next {
        auto places_read = TRY(std::move(rows));
        if (places_read.boolean(0, 0).value_or(false)) {
            return general("GAPS cannot process NaN or infinite numeric values");
        }
        const std::int64_t places = places_read.int64(1, 0).value_or(0);
        if (places > 18) {
            return general(
                "GAPS floating-point precision exceeds 18 decimal places; use a fixed DECIMAL field");
        }
        const auto scale = static_cast<std::uint32_t>(places);
        // A value too large for its ticks is refused here rather than failing the listing with a
        // cast error. Missing keys take no part in the listing, so they need no ticks.
        return read(text::format("SELECT coalesce(bool_and(__value IS NULL OR TRY_CAST({} AS "
                                 "DECIMAL({},{})) IS NOT NULL), true) FROM ({})",
                                 shown, tick_digits, scale, input),
                    [=](Result<db::QueryResult> fit) -> plan::Next {
                        auto fits = TRY(std::move(fit));
                        if (!fits.boolean(0, 0).value_or(true)) {
                            const std::string step =
                                scale == 0 ? "1" : "0." + std::string(scale - 1, '0') + "1";
                            return general(text::format(
                                "GAPS counts this key in steps of {}, so its values must be smaller "
                                "than 10^{} in magnitude; use a fixed DECIMAL field",
                                step, tick_digits - scale));
                        }
                        return then(scale);
                    });
    });
}

Planned<std::optional<Destination>> output_target(const GapsCommand& command) {
    std::optional<Destination> target = command.output.to;
    if (target && (std::holds_alternative<destination::Print>(*target) ||
                   std::holds_alternative<destination::Graph>(*target))) {
        return general(
            "GAPS printing/graphs are not supported by this desktop engine; use SCREEN, a table, or a "
            "text file");
    }
    if (target) {
        if (auto* named = std::get_if<destination::Table>(&*target)) {
            const std::string& name = named->name;
            if (name.size() >= 4 &&
                names::equal_ignore_ascii_case(std::string_view(name).substr(name.size() - 4), ".fil")) {
                if (name.find_first_of("/\\") != std::string::npos) {
                    return general(
                        "DuckDB output tables are stored in the current folder; use TO \"Output.FIL\" "
                        "without a filesystem path");
                }
                std::string stem = name.substr(0, name.size() - 4);
                auto letter = [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
                };
                const bool valid = !stem.empty() && stem.size() <= 64 && letter(stem.front()) &&
                                   std::all_of(stem.begin(), stem.end(),
                                               [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
                if (!valid) {
                    return general(
                        "GAPS .FIL table names must contain at most 64 letters, digits or underscores "
                        "and cannot start with a digit");
                }
                named->name = std::move(stem);
            }
        }
    }
    const bool table = target && std::holds_alternative<destination::Table>(*target);
    const bool file = target && std::holds_alternative<destination::File>(*target);
    if (command.output.open && !table) {
        return general("GAPS OPEN requires TO an output table");
    }
    if (command.output.append && !table && !file) {
        return general("GAPS APPEND requires an output table or file");
    }
    return target;
}

plan::Next count(std::string sql, Then<std::int64_t> then) {
    return read(std::move(sql), [then = std::move(then)](Result<db::QueryResult> rows) -> plan::Next {
        auto counted = TRY(std::move(rows));
        return then(counted.int64(0, 0).value_or(0));
    });
}

struct Listing {
    std::string sql;
    // GAPDUP1 when it is counted while planning; otherwise `stored` counts it over the stored rows
    // (empty: one per row).
    std::optional<std::int64_t> count;
    std::optional<std::string> stored;
};

// The record numbers of the neighbours of each gap travel to the listing through this temporary table
// of the run's own connection.
constexpr std::string_view gaps_table = "__tessra_work_gaps";

// The runs of missed periods, when they are counted before the listing, likewise.
constexpr std::string_view runs_table = "__tessra_work_gap_runs";

// The streamed pass over the ticks: the neighbours of each gap so far, and the last record seen.
struct Stream {
    std::vector<std::int64_t> found; // pairs: the record before the gap, the record after it
    bool first = true;
    bool in_order = true;
    std::int64_t last_ord = 0;
    i128 last_tick = 0;
};

// Finds the gaps in record order in one streamed pass over the ticks (`tick`, a HUGEINT over
// __value), without the sort into record order that a window needs: the engine hands a plain scan's
// rows over in the order it read them, which is checked rather than trusted. Writes the record
// numbers of each gap's two neighbours to `gaps_table` and hands on how many gaps there are; nullopt
// when the rows did not come in record order (the listing then sorts). With `narrow`, the ticks are
// expected to fit 64 bits and travel as such, half the bytes; a tick that does not fit arrives
// missing, which sends the listing to the sort as well.
plan::Next streamed_gaps(const std::string& ordval, const std::string& tick, std::int64_t step, bool narrow,
                         Then<std::optional<std::int64_t>> then) {
    auto stream = std::make_shared<Stream>();
    const plan::step::Work store{
        "store the neighbours of each gap",
        [stream, then](db::Connection& conn, const plan::Interrupt&) -> plan::Next {
            TRY(conn.execute(text::format("CREATE OR REPLACE TEMP TABLE {} (__ord BIGINT, __next_ord BIGINT)",
                                          names::quote_ident(gaps_table))));
            auto appender = TRY(db::Appender::create_temporary(conn, std::string(gaps_table)));
            const std::vector<std::int64_t>& found = stream->found;
            for (std::size_t i = 0; i < found.size(); i += 2) {
                Result<> row = appender.append(found[i]);
                row = row ? appender.append(found[i + 1]) : row;
                row = row ? appender.end_row() : row;
                TRY(std::move(row));
            }
            TRY(appender.close());
            return then(std::optional<std::int64_t>(static_cast<std::int64_t>(found.size() / 2)));
        }};
    return plan::after(
        "GAPS",
        plan::step::Chunks{
            text::format("SELECT __ord, {}({} AS {}) FROM ({}) WHERE __value IS NOT NULL",
                         narrow ? "TRY_CAST" : "CAST", tick, narrow ? "BIGINT" : "HUGEINT", ordval),
            [stream, step, narrow](const db::Chunk& chunk) -> std::expected<bool, CommandError> {
                Stream& s = *stream;
                const duckdb_data_chunk raw = chunk.raw();
                duckdb_vector ord_vector = duckdb_data_chunk_get_vector(raw, 0);
                duckdb_vector tick_vector = duckdb_data_chunk_get_vector(raw, 1);
                if (chunk.type(0) != DUCKDB_TYPE_BIGINT ||
                    chunk.type(1) != (narrow ? DUCKDB_TYPE_BIGINT : DUCKDB_TYPE_HUGEINT) ||
                    duckdb_vector_get_validity(ord_vector) != nullptr ||
                    duckdb_vector_get_validity(tick_vector) != nullptr) {
                    s.in_order = false;
                    return false;
                }
                const auto* ords = static_cast<const std::int64_t*>(duckdb_vector_get_data(ord_vector));
                const void* ticks = duckdb_vector_get_data(tick_vector);
                const std::uint64_t size = chunk.size();
                for (std::uint64_t row = 0; row < size; ++row) {
                    const i128 value =
                        narrow ? i128{static_cast<const std::int64_t*>(ticks)[row]}
                               : (static_cast<i128>(static_cast<const duckdb_hugeint*>(ticks)[row].upper)
                                  << 64) |
                                     static_cast<const duckdb_hugeint*>(ticks)[row].lower;
                    if (!s.first) {
                        if (ords[row] <= s.last_ord) {
                            s.in_order = false;
                            return false;
                        }
                        // Ticks stay below 10^37 in magnitude, so their difference cannot overflow.
                        if (value - s.last_tick > step) {
                            s.found.push_back(s.last_ord);
                            s.found.push_back(ords[row]);
                        }
                    }
                    s.first = false;
                    s.last_ord = ords[row];
                    s.last_tick = value;
                }
                return true;
            },
            [stream, then, store](std::expected<bool, CommandError> read) -> plan::Next {
                TRY(std::move(read));
                if (!stream->in_order) {
                    return then(std::optional<std::int64_t>());
                }
                return plan::after("GAPS", store);
            }});
}

// What the listing of gaps between neighbouring keys takes of the command.
struct KeyGaps {
    std::string ordval; // the record numbers (__ord) and keys (__value) of the input
    std::string rn;
    bool descending = false;
    bool presort = false;
    bool append = false;
    bool missing = false;
    std::optional<std::uint64_t> missing_limit;
};

// Whether every value of the domain has a tick of its own, in the values' order: whole numbers,
// decimals, dates, times and timestamps down to the microsecond. Not reals, whose ticks are their
// values rounded to the places counted, nor nanosecond timestamps, whose ticks are microseconds.
bool one_tick_per_value(const Domain& d) {
    return d.type_name != "DOUBLE" && d.type_name != "REAL" && d.type_name != "FLOAT" &&
           d.type_name != "TIMESTAMP_NS";
}

// The listing of the gaps between neighbouring keys of the domain `d`, once the streamed pass (when
// there is one) has found them.
plan::Next key_gaps(const KeyGaps& g, const Domain& d, std::optional<std::int64_t> streamed,
                    Then<Listing> finish) {
    const std::string& ordval = g.ordval;
    const std::string& rn = g.rn;
    // A descending key negates its ticks, so that its gaps are steps downward.
    const std::string sign = g.descending ? "-" : "";
    std::string pairs;
    if (streamed) {
        // Only the neighbours of a gap are looked up again, by record number: picked out by a semi-join
        // whose small side the engine builds, then paired up among themselves.
        const std::string table = "temp.main." + names::quote_ident(gaps_table);
        pairs = text::format(
            "WITH __ends AS MATERIALIZED (SELECT * FROM ({}) WHERE __ord IN (SELECT __ord FROM {} UNION ALL "
            "SELECT __next_ord FROM {})) SELECT g.__ord, a.__value AS LAST_VALUE, b.__value AS NEXT_VALUE, "
            "{}({}) AS __last, {}({}) AS __next FROM {} g JOIN __ends a ON a.__ord = g.__ord JOIN __ends b "
            "ON "
            "b.__ord = g.__next_ord",
            ordval, table, table, sign, d.tick_of("a.__value"), sign, d.tick_of("b.__value"), table);
    } else if (g.presort && one_tick_per_value(d)) {
        // The key sorts as its ticks do, so the sort takes the key itself (8 bytes for most keys
        // where a tick takes 16) and the ticks of both neighbours are taken afterwards.
        const std::string neighbours = text::format(
            "SELECT __ord, __value AS LAST_VALUE, lead(__value) OVER (ORDER BY __value {}, __ord) AS "
            "NEXT_VALUE FROM ({}) WHERE __value IS NOT NULL",
            g.descending ? "DESC" : "ASC", ordval);
        pairs = text::format("SELECT *, {}({}) AS __last, {}({}) AS __next FROM ({})", sign,
                             d.tick_of("LAST_VALUE"), sign, d.tick_of("NEXT_VALUE"), neighbours);
    } else if (g.presort) {
        const std::string ticked = text::format(
            "SELECT *, {}({}) AS __tick FROM ({}) WHERE __value IS NOT NULL", sign, d.tick, ordval);
        pairs = text::format(
            "SELECT __ord, __value AS LAST_VALUE, lead(__value) OVER (ORDER BY __tick, __ord) AS "
            "NEXT_VALUE, __tick AS __last, lead(__tick) OVER (ORDER BY __tick, __ord) AS __next "
            "FROM ({})",
            ticked);
    } else {
        // Only the key travels through the sort into record order; the ticks of both neighbours are
        // taken afterwards, which keeps the wide tick out of the sort.
        const std::string neighbours = text::format(
            "SELECT __ord, __value AS LAST_VALUE, lead(__value) OVER (ORDER BY __ord) AS NEXT_VALUE "
            "FROM ({}) WHERE __value IS NOT NULL",
            ordval);
        pairs = text::format("SELECT *, {}({}) AS __last, {}({}) AS __next FROM ({})", sign,
                             d.tick_of("LAST_VALUE"), sign, d.tick_of("NEXT_VALUE"), neighbours);
    }
    const std::string gaprows =
        text::format("SELECT *, (__next - __last - 1) // {} AS GAP_SIZE FROM ({}) WHERE __next - __last > {}",
                     d.step, pairs, d.step);
    const std::string order2 = g.presort ? "__last, __ord" : "__ord";
    auto listed = [=](std::optional<std::int64_t> gaps) -> plan::Next {
        if (!g.missing) {
            return finish(Listing{
                text::format("SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, LAST_VALUE, NEXT_VALUE, "
                             "GAP_SIZE FROM ({})",
                             order2, rn, gaprows),
                gaps, std::nullopt});
        }
        const std::string limit = std::to_string(g.missing_limit.value_or(5));
        const std::string step = std::to_string(d.step);
        const std::string first = d.value(text::format("{}(__last + {})", sign, step));
        const std::string last = d.value(text::format("{}(__last + GAP_SIZE * {})", sign, step));
        const std::string ith = d.value(text::format("{}(__last + i * {})", sign, step));
        const std::string within = text::format("GAP_SIZE <= {}", limit);
        // A gap listed value by value gives GAP_SIZE rows, a range one row.
        const std::string stored =
            "SELECT coalesce(sum(CASE WHEN IS_RANGE THEN __n ELSE __n // GAP_SIZE END), 0) FROM "
            "(SELECT IS_RANGE, GAP_SIZE, count(*) AS __n FROM {} GROUP BY ALL)";
        return finish(Listing{
            text::format(
                "SELECT row_number() OVER (ORDER BY {}, i) - 1 AS {}, LAST_VALUE, NEXT_VALUE, "
                "CASE WHEN {} THEN {} ELSE NULL END AS MISSING_VALUE, CASE WHEN {} THEN {} ELSE {} "
                "END AS GAP_START, CASE WHEN {} THEN {} ELSE {} END AS GAP_END, GAP_SIZE, GAP_SIZE > "
                "{} AS IS_RANGE FROM ({}), LATERAL range(1, CAST(CASE WHEN {} THEN GAP_SIZE + 1 "
                "ELSE 2 END AS BIGINT)) items(i)",
                order2, rn, within, ith, within, ith, first, within, ith, last, limit, gaprows, within),
            gaps, stored});
    };
    if (g.append && !streamed) {
        // Rows appended to a table join the rows already there, so the gaps are counted beforehand.
        return count(text::format("SELECT count(*) FROM ({}) WHERE __next - __last > {}", pairs, d.step),
                     [listed](std::int64_t gaps) { return listed(gaps); });
    }
    return listed(g.append ? streamed : std::nullopt);
}

// Gaps between neighbouring key values: the records in record order (or key order with PRESORT).
plan::Next sequence(const GapsCommand& command, const planner::Context& context, const std::string& base,
                    Then<Listing> finish) {
    auto key = TRY(context.key(command.key));
    const std::string rn = context.work.rn();
    const KeyGaps g{text::format("SELECT {} AS __ord, {} AS __value FROM ({})", rn, key, base),
                    rn,
                    command.key.descending,
                    command.presort,
                    command.output.append,
                    command.missing,
                    command.missing_limit};
    return domain(g.ordval, [g, finish](Domain d) -> plan::Next {
        if (g.presort) {
            return key_gaps(g, d, std::nullopt, finish);
        }
        // Whole numbers of up to 64 bits, dates and times have ticks of 64 bits.
        static constexpr std::string_view narrow_types[] = {"TINYINT",
                                                            "SMALLINT",
                                                            "INTEGER",
                                                            "BIGINT",
                                                            "UTINYINT",
                                                            "USMALLINT",
                                                            "UINTEGER",
                                                            "DATE",
                                                            "TIME",
                                                            "TIMESTAMP",
                                                            "TIMESTAMP WITH TIME ZONE",
                                                            "TIMESTAMP_S",
                                                            "TIMESTAMP_MS"};
        const bool narrow = d.scale == 0 && std::find(std::begin(narrow_types), std::end(narrow_types),
                                                      d.type_name) != std::end(narrow_types);
        const std::string sign = g.descending ? "-" : "";
        return streamed_gaps(g.ordval, sign + "(" + d.tick + ")", d.step, narrow,
                             [g, d, finish](std::optional<std::int64_t> streamed) {
                                 return key_gaps(g, d, streamed, finish);
                             });
    });
}

// The SQL pieces of one calendar unit: the unit number of the date __d, the periods' length in
// units, and the date on which unit number X begins.
struct Calendar {
    std::string unit;
    std::int64_t length;
    PeriodUnit kind;

    std::string day_of(const std::string& x) const {
        switch (kind) {
        case PeriodUnit::Day:
            return text::format("DATE '1970-01-01' + CAST({} AS INTEGER)", x);
        case PeriodUnit::Week:
            return text::format("DATE '1970-01-05' + CAST(({}) * 7 AS INTEGER)", x);
        default:
            return text::format("make_date(CAST(({}) // 12 AS BIGINT), CAST(({}) % 12 + 1 AS BIGINT), 1)", x,
                                x);
        }
    }
    std::string start(std::string_view period) const {
        return day_of(text::format("__u0 + ({}) * {}", period, length));
    }
    std::string end(std::string_view period) const {
        return text::format("({} - 1)", day_of(text::format("__u0 + (({}) + 1) * {}", period, length)));
    }
    // `unit` of the date `date` instead of __d.
    std::string unit_of(std::string_view date) const {
        std::string out = unit;
        for (std::size_t at; (at = out.find("__d")) != std::string::npos;) {
            out.replace(at, 3, date);
        }
        return out;
    }
    std::string label(const std::string& date) const {
        const char* format = kind == PeriodUnit::Day || kind == PeriodUnit::Week ? "%-d %b %Y"
                             : kind == PeriodUnit::Year                          ? "%Y"
                                                                                 : "%b %Y";
        return text::format("strftime({}, '{}')", date, format);
    }
};

Calendar calendar(PeriodUnit unit, std::int64_t n) {
    switch (unit) {
    case PeriodUnit::Day:
        return {"date_diff('day', DATE '1970-01-01', __d)", n, unit};
    case PeriodUnit::Week:
        return {"CAST(floor(date_diff('day', DATE '1970-01-05', __d) / 7.0) AS BIGINT)", n, unit};
    case PeriodUnit::Month:
        return {"year(__d) * 12 + month(__d) - 1", n, unit};
    case PeriodUnit::Quarter:
        return {"year(__d) * 12 + month(__d) - 1", 3 * n, unit};
    case PeriodUnit::Year:
        break;
    }
    return {"year(__d) * 12 + month(__d) - 1", 12 * n, unit};
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : std::string(separator)) + item;
    }
    return out;
}

// The quoted identifiers of the fields named.
Planned<std::vector<std::string>> fields_named(const planner::Context& context,
                                               const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        auto field = TRY(context.field(name));
        out.push_back(std::move(field));
    }
    return out;
}

// What the listing of missed periods takes of the command: the fields are resolved while planning,
// and a field that is not there is reported where the listing comes to it.
struct PeriodGaps {
    GapsMode mode = GapsMode::Runs;
    PeriodUnit unit = PeriodUnit::Day;
    std::int64_t every = 0;
    bool append = false;
    std::string key;
    std::string base;
    Planned<std::vector<std::string>> by;
    Planned<std::vector<std::string>> per;
    plan::WorkingNames work;
};

// The missed periods of a key of the engine type `type`.
plan::Next period_gaps(const PeriodGaps& g, const std::string& type, const Then<Listing>& finish) {
    if (type != "DATE" && !is_timestamp(type)) {
        return general("GAPS EVERY needs a date or date-time field; change the column's type to Date first");
    }
    auto by = TRY(g.by);
    const std::string& key = g.key;
    const std::string& base = g.base;
    const std::string rn = g.work.rn();
    // Every column the listing adds is a working column, apart from the BY and PER fields it carries.
    const auto w = [work = g.work](std::string_view sql) { return work.own(sql); };
    const std::string byj = joined(by, ", ");
    const std::string byp = by.empty() ? "" : byj + ", ";
    const std::string part = by.empty() ? "" : "PARTITION BY " + byj;
    const Calendar cal = calendar(g.unit, g.every);

    const std::string s1 =
        text::format(w("SELECT {}{} AS __raw, CAST({} AS DATE) AS __d FROM ({}) WHERE {} IS NOT NULL"), byp,
                     key, key, base, key);
    // The records of a group in key order: one followed by a record of a later period is the last of
    // its period (LAST_DATE), the one following the first of the next (NEXT_DATE). This needs one
    // sort of the records and no grouping by period. Only the group and the key go through the sort;
    // the periods follow from the key and its neighbour afterwards.
    const std::string win = text::format(w("({} ORDER BY __raw)"), part);
    const bool first_miss = g.mode == GapsMode::FirstMiss;
    // FIRST MISS also reports the group's first date and the records up to the end of the period;
    // counted over the key's peers, so records sharing a date count together.
    const std::string first_miss_columns =
        first_miss
            ? text::format(w(", CAST(count(*) OVER {} AS HUGEINT) AS __before, first_value(__raw) OVER {} AS "
                             "__gfirst"),
                           win, win)
            : std::string();
    // Periods of one unit begin at every unit, so a period's number can be its unit's; longer periods
    // count from the group's first unit, that of its first key.
    const std::string keyed =
        text::format(w("SELECT {}{} AS __raw FROM ({}) WHERE {} IS NOT NULL"), byp, key, base, key);
    const std::string neighbours =
        text::format(w("SELECT {}__raw AS __last, lead(__raw) OVER {} AS __next{}{} FROM ({})"), byp, win,
                     cal.length == 1 ? "" : text::format(w(", first_value(__raw) OVER {} AS __first"), win),
                     first_miss_columns, keyed);
    const std::string first_unit =
        cal.length == 1 ? std::string("0") : w(cal.unit_of("CAST(__first AS DATE)"));
    const std::string s4 = text::format(
        w("SELECT *, ({} - __u0) // {} AS __pi, ({} - __u0) // {} AS __npi FROM (SELECT *, {} AS "
          "__u0 FROM ({}))"),
        w(cal.unit_of("CAST(__last AS DATE)")), cal.length, w(cal.unit_of("CAST(__next AS DATE)")),
        cal.length, first_unit, neighbours);
    const std::string runs = text::format(w("SELECT * FROM ({}) WHERE __npi - __pi > 1"), s4);
    const std::string run_order = text::format(w("({} ORDER BY __pi)"), part);

    // The listing, from the runs (a query, or the table that keeps them), with GAPDUP1 counted
    // before the listing (`missed`) or over its stored rows (`stored`).
    auto listed = [=](std::string runs_source, std::optional<std::int64_t> missed,
                      std::optional<std::string> stored) -> plan::Next {
        if (g.mode == GapsMode::EachPeriod && *missed > most_listed_periods) {
            return general(text::format(
                "GAPS EVERY would list {} missing periods; use a longer period, BY fewer groups, "
                "or list each run instead of EACH PERIOD",
                *missed));
        }
        const std::string run_start = w(cal.start("(__pi + 1)"));
        const std::string run_end = w(cal.end("(__npi - 1)"));
        std::string sql;
        switch (g.mode) {
        case GapsMode::Runs:
            sql = text::format(
                w("SELECT row_number() OVER (ORDER BY {}__pi) - 1 AS {}, {}{} AS PERIOD_START, {} AS "
                  "PERIOD_END, __last AS LAST_DATE, __next AS NEXT_DATE, __npi - __pi - 1 AS PERIODS_MISSED "
                  "FROM {}"),
                byp, rn, byp, run_start, run_end, runs_source);
            break;
        case GapsMode::EachPeriod:
            sql = text::format(
                w("SELECT row_number() OVER (ORDER BY {}__m) - 1 AS {}, {}{} AS PERIOD_START, {} AS "
                  "PERIOD_END, __last AS LAST_DATE, __next AS NEXT_DATE, __npi - __pi - 1 AS PERIODS_MISSED "
                  "FROM {}, LATERAL range(__pi + 1, __npi) items(__m)"),
                byp, rn, byp, w(cal.start("__m")), w(cal.end("__m")), runs_source);
            break;
        case GapsMode::FirstMiss: {
            const std::string fm = text::format(
                w("SELECT row_number() OVER (ORDER BY {}__pi) - 1 AS {}, {}__gfirst AS FIRST_DATE, __last AS "
                  "LAST_DATE, "
                  "__before AS TRANSACTIONS_BEFORE, {} AS PERIOD_START, {} AS PERIOD_END, __next AS "
                  "NEXT_DATE, "
                  "__npi - "
                  "__pi - 1 AS PERIODS_MISSED FROM (SELECT *, row_number() OVER {} AS __k FROM {}) WHERE __k "
                  "= "
                  "1"),
                byp, rn, byp, run_start, w(cal.end("(__pi + 1)")), run_order, runs_source);
            auto per = TRY(g.per);
            if (per.empty()) {
                sql = fm;
                break;
            }
            const std::string perj = joined(per, ", ");
            sql = text::format(
                "SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, * EXCLUDE ({}) FROM (SELECT *, count(*) "
                "OVER (PARTITION BY {}) AS CUSTOMERS_MISSED FROM ({}) QUALIFY row_number() OVER "
                "(PARTITION BY {} ORDER BY TRANSACTIONS_BEFORE, PERIOD_START, {}) = 1)",
                perj, rn, rn, perj, fm, perj, byj);
            break;
        }
        case GapsMode::Summary: {
            const std::string l1 = cal.label(run_start);
            const std::string l2 = cal.label(run_end);
            const std::string tot =
                text::format(w("SELECT {}min(__raw) AS __gfirst, max(__raw) AS __glast, CAST(count(*) AS "
                               "HUGEINT) AS __total FROM ({}) GROUP BY ALL"),
                             byp, s1);
            std::vector<std::string> on;
            std::vector<std::string> grouped;
            for (const auto& field : by) {
                on.push_back(text::format("g.{} IS NOT DISTINCT FROM t.{}", field, field));
                grouped.push_back("g." + field);
            }
            const std::string from =
                by.empty() ? text::format("{} g CROSS JOIN ({}) t", runs_source, tot)
                           : text::format("{} g JOIN ({}) t ON {}", runs_source, tot, joined(on, " AND "));
            const std::string sel = by.empty() ? "" : joined(grouped, ", ") + ", ";
            const std::string group_by = by.empty() ? "" : " GROUP BY " + joined(grouped, ", ");
            const std::string summary = text::format(
                w("SELECT {}min(t.__gfirst) AS FIRST_DATE, min(t.__glast) AS LAST_DATE, "
                  "min(t.__total) AS TRANSACTIONS, "
                  "count(*) AS MISS_RUNS, sum(g.__npi - g.__pi - 1) AS TOTAL_PERIODS_MISSED, "
                  "max(g.__npi - g.__pi - 1) AS "
                  "LONGEST_RUN, min({}) AS FIRST_MISS, max({}) AS LAST_MISS, string_agg(CASE WHEN {} "
                  "= {} THEN {} ELSE "
                  "concat({}, '\u2013', {}) END, '; ' ORDER BY g.__pi) AS MISSED_PERIODS FROM {}{}"),
                sel, run_start, run_end, l1, l2, l1, l1, l2, from, group_by);
            sql = text::format("SELECT row_number() OVER (ORDER BY {}) - 1 AS {}, * FROM ({})",
                               by.empty() ? std::string("FIRST_MISS") : byj, rn, summary);
            break;
        }
        }
        return finish(Listing{std::move(sql), missed, std::move(stored)});
    };
    if (first_miss || g.mode == GapsMode::EachPeriod || g.append) {
        // Counted before the listing: the runs are found once, kept for the listing, and counted.
        const std::string table = names::quote_ident(runs_table);
        const std::string kept = "temp.main." + table;
        const std::string counting =
            text::format(first_miss ? "SELECT count(*) FROM {}"
                                    : w("SELECT CAST(coalesce(sum(__npi - __pi - 1), 0) AS BIGINT) FROM {}"),
                         kept);
        return plan::after("GAPS",
                           plan::step::Work{"keep the runs of missed periods",
                                            [=](db::Connection& conn, const plan::Interrupt&) -> plan::Next {
                                                TRY(conn.execute(text::format(
                                                    "CREATE OR REPLACE TEMP TABLE {} AS {}", table, runs)));
                                                return count(counting, [=](std::int64_t missed) {
                                                    return listed(kept, missed, std::nullopt);
                                                });
                                            }});
    }
    // Each row of the listing (or of the summary) says how many periods it stands for.
    return listed("(" + runs + ")", std::nullopt,
                  std::string("SELECT coalesce(sum(") +
                      (g.mode == GapsMode::Runs ? "PERIODS_MISSED" : "TOTAL_PERIODS_MISSED") +
                      "), 0) FROM {}");
}

// Calendar periods of n units in which a group of records has none, between its first and last.
plan::Next periods(const GapsCommand& command, const planner::Context& context, const std::string& base,
                   Then<Listing> finish) {
    auto key = TRY(context.key(command.key));
    PeriodGaps g{
        command.mode,
        *command.unit,
        command.every,
        command.output.append,
        key,
        base,
        fields_named(context, command.by),
        fields_named(context, command.mode == GapsMode::FirstMiss ? command.per : std::vector<std::string>()),
        context.work};
    const std::string typed = text::format("SELECT {} AS __value FROM ({})", key, base);
    return key_type(
        typed, [g = std::move(g), finish](const std::string& type) { return period_gaps(g, type, finish); });
}

} // namespace

std::string Domain::tick_of(std::string_view column) const {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = tick.find("__value", pos)) != std::string::npos; pos = at + 7) {
        out.append(tick, pos, at - pos).append(column);
    }
    return out.append(tick, pos);
}

std::string Domain::value(std::string_view tick) const {
    // Every value lies between two keys, so it fits the key's own type.
    if (type_name == "TIMESTAMP WITH TIME ZONE") {
        return text::format("make_timestamptz(CAST(({}) AS BIGINT))", tick);
    }
    if (type_name == "DATE") {
        return text::format("DATE '1970-01-01' + CAST(({}) AS INTEGER)", tick);
    }
    if (type_name == "TIME") {
        return text::format("CAST(make_timestamp(CAST(({}) AS BIGINT)) AS TIME)", tick);
    }
    if (begins_with(type_name, "TIMESTAMP")) {
        const std::string stamp = text::format("make_timestamp(CAST(({}) AS BIGINT))", tick);
        return type_name == "TIMESTAMP" ? stamp : text::format("CAST({} AS {})", stamp, type_name);
    }
    if (scale > 0) {
        const std::string unit = "1" + std::string(scale, '0');
        return text::format(
            "CAST(CAST(concat(CASE WHEN ({}) < 0 THEN '-' ELSE '' END, CAST(abs({}) // {}::HUGEINT AS "
            "VARCHAR), '.', lpad(CAST(abs({}) % {}::HUGEINT AS VARCHAR), {}, '0')) AS DECIMAL(38,{})) "
            "AS {})",
            tick, tick, unit, tick, unit, scale, scale, type_name);
    }
    return text::format("CAST(({}) AS {})", tick, type_name);
}

plan::Next domain(const std::string& input, std::function<plan::Next(Domain)> then) {
    return key_type(
        text::format("SELECT __value FROM ({})", input),
        [input, then = std::move(then)](std::string type) -> plan::Next {
            if (type == "DATE") {
                return then(
                    Domain{"CAST(date_diff('day', DATE '1970-01-01', __value) AS HUGEINT)", type, 1, 0});
            }
            if (type == "TIME" || is_timestamp(type)) {
                return then(Domain{"CAST(epoch_us(__value) AS HUGEINT)", type, 1'000'000, 0});
            }
            if (binder::Ty::from_sql_type(type) != binder::Ty::Number) {
                return general("GAPS requires a numeric, date, datetime or time field/expression");
            }
            if (begins_with(type, "DECIMAL(")) {
                return then(scaled(type, decimal_scale(type)));
            }
            if (type == "REAL" || type == "FLOAT" || type == "DOUBLE") {
                return real_scale(input, type, [type, then](std::uint32_t scale) {
                    return then(real_scaled(type, scale));
                });
            }
            return then(whole(type));
        });
}

Planned<plan::PlannedCommand> plan(GapsCommand command, const planner::Context& context) {
    auto target = TRY(output_target(command));
    auto input = TRY(context.base(command.scope));
    // The typing and counting queries read the input in steps of the run; the listing takes it as a
    // plan, compiled with the rest of the statement.
    const std::string base = sqlgen::to_sql(input, context.work);
    auto finish = [target, base, input = std::move(input), append = command.output.append,
                   open = command.output.open](Listing listing) -> plan::Next {
        plan::PlannedCommand planned =
            planner::table("GAPS", planner::with_input(listing.sql, base, input), target, append, open);
        if (listing.count) {
            const std::string digits = std::to_string(*listing.count);
            planned.variables.emplace_back("GAPDUP1", binder::Variable{digits, digits, binder::Ty::Number});
        } else {
            planned.stored_rows_variable = "GAPDUP1";
            planned.stored_rows_count = std::move(listing.stored);
        }
        return planned;
    };
    return command.unit ? periods(command, context, base, finish) : sequence(command, context, base, finish);
}

} // namespace analytics::commands::gaps_command_planner
