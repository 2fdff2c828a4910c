#include "analytics/plan/commands/sample/sample_command_planner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>

#include "analytics/plan/commands/sample/interval_units.hpp"
#include "analytics/plan/commands/sample/running_totals.hpp"
#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/types.hpp"

namespace analytics::commands::sample_command_planner {
namespace {

using analytics::error::CommandError;
using summary_support::number;

using analytics::error::general;

// Written into the SQL, an infinite value would be no number at all.
planner::Planned<double> finite(std::string_view option, double value) {
    if (!std::isfinite(value)) {
        return general(text::format("{} must be a finite number", option));
    }
    return value;
}

planner::Planned<std::string> seed_text(const std::optional<double>& seed) {
    if (!seed) {
        return std::to_string(names::now_ms());
    }
    TRY(finite("RANDOM", *seed));
    return number(*seed);
}

// The fraction is cut off; the engine reads a row count as a signed 64-bit number.
planner::Planned<std::uint64_t> sample_size(double size) {
    TRY(planner::positive("NUMBER", size));
    // The size arrives as a double, in which 9223372036854775807 reads as 2^63: that is the largest
    // size that can have been written, and means the largest count the engine takes.
    if (size > 0x1p63) {
        return general("NUMBER must be at most 9223372036854775807");
    }
    return size == 0x1p63 ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          : static_cast<std::uint64_t>(size);
}

planner::Planned<std::string> projection(const SampleCommand& command, const planner::Context& context) {
    std::string out;
    if (!command.fields) {
        for (const auto& column : context.columns) {
            out += (out.empty() ? "" : ", ") + names::quote_ident(column.name);
        }
        return out;
    }
    for (const auto& name : *command.fields) {
        auto field = TRY(context.field(name));
        out += (out.empty() ? "" : ", ") + field;
    }
    return out;
}

struct Parts {
    plan::LogicalPlan base;
    std::string rn;
    std::string projection;
    plan::WorkingNames work;
};

planner::Planned<plan::LogicalPlan> record_sample(const SampleMethod& method, Parts parts) {
    const std::string& rn = parts.rn;
    if (const auto* interval = std::get_if<sample_method::Interval>(&method)) {
        auto step = TRY(planner::positive("INTERVAL", interval->interval));
        auto start = TRY(planner::positive("FIXED", interval->start.value_or(1)));
        return plan::select("SELECT {} FROM ({}) WHERE {}+1>={} AND mod({}+1-{},{})=0 ORDER BY {}",
                            parts.projection, std::move(parts.base), rn, number(start), rn, number(start),
                            number(step), rn);
    }
    if (const auto* cell = std::get_if<sample_method::Cell>(&method)) {
        auto step = TRY(planner::positive("INTERVAL", cell->interval));
        auto seed = TRY(seed_text(cell->seed));
        return plan::select("SELECT {} FROM ({}) QUALIFY row_number() OVER (PARTITION BY floor({}/{}) ORDER "
                            "BY hash({},{}))=1 "
                            "ORDER BY {}",
                            parts.projection, std::move(parts.base), rn, number(step), rn, seed, rn);
    }
    const auto& draw = std::get<sample_method::Number>(method);
    auto size = TRY(sample_size(draw.size));
    auto seed = TRY(seed_text(draw.seed));
    const std::string order = draw.order ? rn : text::format("hash({},{})", rn, seed);
    return plan::select("SELECT {} FROM (SELECT * FROM ({}) ORDER BY hash({},{}) LIMIT {}) ORDER BY {}",
                        parts.projection, std::move(parts.base), rn, seed, std::to_string(size), order);
}

// The records whose field is a finite number, each owning the stretch of monetary units from the
// running total before it (__prev) to the running total with it (__cum).
plan::LogicalPlan population(plan::LogicalPlan base, const std::string& field, const std::string& rn,
                             const plan::WorkingNames& work) {
    return plan::select(
        work.own("SELECT *, sum(abs({})) OVER (ORDER BY {}) AS __cum, coalesce(sum(abs({})) OVER (ORDER BY "
                 "{} ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING),0) AS __prev FROM ({}) WHERE {} IS "
                 "NOT NULL AND isfinite({})"),
        field, rn, field, rn, std::move(base), field, field);
}

// The population of monetary-unit draws on a DOUBLE field travels to the statement through this
// temporary table of the run's own connection: the records that the draws hit, with their stretches.
constexpr std::string_view drawn_table = "__tessra_work_sample";

// Draws at most this many points in the run itself; more are left to the engine.
constexpr std::uint64_t most_native_draws = 10'000'000;

// A double as a literal that reads back as the same double.
std::string exact_double(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text::format("CAST('{}' AS DOUBLE)", text);
}

// What the run has read for the plan, handed on to the rest of the planning.
template <class T> using Then = std::function<plan::Next(T)>;

// The records that the draws hit, when the run has drawn them, and the population's total as SQL
// (the total the run added up, or the one POPULATION gives).
struct Drawn {
    std::optional<plan::LogicalPlan> members;
    std::optional<std::string> total;
};

// The population of monetary-unit draws on a DOUBLE field, made in the run: the running totals in
// record order give the total (unless POPULATION gives it), and each draw point's record is the
// first whose running total passes it. Only the records drawn are handed to the statement; the
// draws themselves stay in it, and it joins them to those records exactly as it would to the whole
// population. No members when the field is not a DOUBLE or two records share a record number; the
// statement then leaves all of it to the engine.
plan::Next drawn_population(const Parts& parts, const std::string& field, std::optional<std::string> total,
                            const std::string& seed, std::uint64_t size, Then<Drawn> then) {
    const std::string base = sqlgen::to_sql(parts.base, parts.work);
    const plan::WorkingNames& work = parts.work;
    const plan::step::Work draw{
        "draw the monetary units", [=](db::Connection& conn, const plan::Interrupt& interrupt) -> plan::Next {
            std::optional<std::string> sum_total = total;
            auto population = TRY(running_totals::Population::open(conn, interrupt, base, field, parts.rn));
            if (!sum_total) {
                auto sum = TRY(population.total());
                if (!sum) {
                    return then(Drawn{std::nullopt, std::nullopt});
                }
                sum_total = exact_double(*sum);
            }
            auto drawn = TRY(conn.query(text::format(
                "SELECT CAST((hash(range,{})%1000000000)/1000000000.0*{} AS DOUBLE) FROM range({})", seed,
                *sum_total, size)));
            std::vector<double> points;
            points.reserve(size);
            for (std::uint64_t c = 0; c < drawn.chunk_count(); ++c) {
                const db::Chunk& chunk = drawn.chunk(c);
                duckdb_vector vector = duckdb_data_chunk_get_vector(chunk.raw(), 0);
                const auto* values = static_cast<const double*>(duckdb_vector_get_data(vector));
                points.insert(points.end(), values, values + chunk.size());
            }
            std::sort(points.begin(), points.end());
            auto owners = TRY(population.owners(points));
            if (!owners) {
                return then(Drawn{std::nullopt, sum_total});
            }
            const std::string table = names::quote_ident(drawn_table);
            TRY(conn.execute(text::format(
                work.own("CREATE OR REPLACE TEMP TABLE {} (__id BIGINT, __prev DOUBLE, __cum DOUBLE)"),
                table)));
            auto appender = TRY(db::Appender::create_temporary(conn, std::string(drawn_table)));
            for (const running_totals::Owner& owner : *owners) {
                Result<> row = appender.append(owner.record);
                row = row ? appender.append(owner.prev) : row;
                row = row ? appender.append(owner.cum) : row;
                row = row ? appender.end_row() : row;
                TRY(std::move(row));
            }
            TRY(appender.close());
            return then(Drawn{
                plan::select(
                    work.own("SELECT t.*, s.__cum, s.__prev FROM ({}) t JOIN temp.main.{} s ON t.{}=s.__id"),
                    parts.base, table, parts.rn),
                sum_total});
        }};
    return plan::after("SAMPLE", plan::step::Rows{text::format("DESCRIBE SELECT {} FROM ({})", field, base),
                                                  [=](Result<db::QueryResult> rows) -> plan::Next {
                                                      auto described = TRY(std::move(rows));
                                                      if (described.text(1, 0).value_or("") != "DOUBLE" ||
                                                          size > most_native_draws) {
                                                          return then(Drawn{std::nullopt, total});
                                                      }
                                                      return plan::after("SAMPLE", draw);
                                                  }});
}

// A number as the command wrote it, as a whole count of units of 10^-places.
struct Units {
    std::string digits; // no sign: the options that become units are positive
    int places = 0;
};

Units units_of(double value) {
    const std::string written = number(value);
    const auto point = written.find('.');
    Units out;
    out.digits = written.substr(0, point);
    if (point != std::string::npos) {
        out.places = static_cast<int>(written.size() - point - 1);
        out.digits += written.substr(point + 1);
    }
    const auto first = out.digits.find_first_not_of('0');
    out.digits = first == std::string::npos ? "0" : out.digits.substr(first);
    return out;
}

std::string scaled_units(const Units& units, int places) {
    return units.digits == "0"
               ? "0"
               : units.digits + std::string(static_cast<std::size_t>(places - units.places), '0');
}

// The places after the point that the monetary field's own values take in exact decimal arithmetic:
// a decimal's scale, none for whole numbers, and for binary reals the places of their values read to
// 15 significant digits, the digits a double holds, kept to 18 places; nullopt for anything else.
struct FieldDigits {
    int places = 0;
    bool real = false;
    bool binary64 = false; // a DOUBLE
};

std::optional<FieldDigits> field_digits(const planner::Context& context, std::string_view name) {
    for (const auto& column : context.columns) {
        if (names::equal_ignore_ascii_case(column.name, name)) {
            const db::SqlType type = db::classify(column.sql_type);
            switch (type.family) {
            case db::TypeFamily::integer:
                return FieldDigits{0, false};
            case db::TypeFamily::decimal:
                return FieldDigits{type.scale, false};
            case db::TypeFamily::floating:
                return FieldDigits{18, true, names::equal_ignore_ascii_case(column.sql_type, "DOUBLE")};
            default:
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Values held in 38 digits at this many places may reach 10^20; a finer interval keeps the binary
// arithmetic.
constexpr int most_exact_places = 18;

// The monetary-unit sample; `finish` receives its plan. Drawing a NUMBER of units reads the
// population in steps of the run.
plan::Next monetary_sample(const SampleCommand& command, const std::string& field,
                           const planner::Context& context, Parts parts,
                           const Then<plan::LogicalPlan>& finish) {
    const std::string& rn = parts.rn;
    // The running totals and draws stand beside the input's own fields: working columns.
    const plan::WorkingNames& work = parts.work;
    if (const auto* interval = std::get_if<sample_method::Interval>(&command.method)) {
        auto step = TRY(planner::positive("INTERVAL", interval->interval));
        double start = interval->start.value_or(1);
        if (start < 0 || start > step) {
            return general("FIXED must be between 0 and INTERVAL");
        }
        if (start == 0) {
            start = step * 0.5;
        }
        auto cutoff = TRY(finite("CUTOFF", interval->cutoff.value_or(step)));
        const Units first = units_of(start);
        const Units every = units_of(step);
        const auto own = command.field ? field_digits(context, *command.field) : std::nullopt;
        const int places = std::max({own ? own->places : 0, first.places, every.places});
        if (own && places <= most_exact_places) {
            // The sampling points F + kI and the running totals in whole units of 10^-places, where
            // they are exact: in binary reals (200.2 - 0.1) / 0.1 falls just short of 2001 and the
            // point at 200.2 would be missed. Reals are read to the digits they hold.
            const std::string value =
                own->real ? text::format("printf('%.15g', abs({}))", field) : text::format("abs({})", field);
            const std::string exact =
                places == 0
                    ? text::format("CAST({} AS HUGEINT)", value)
                    : text::format("CAST(replace(CAST(CAST({} AS DECIMAL(38,{})) AS VARCHAR), '.', '') AS "
                                   "HUGEINT)",
                                   value, places);
            const std::string unit = "1" + std::string(static_cast<std::size_t>(places), '0');
            const std::string f = scaled_units(first, places);
            const std::string i = scaled_units(every, places);
            const std::string point =
                text::format(work.own("CASE WHEN __exact_prev < {} THEN {}::HUGEINT ELSE {}::HUGEINT "
                                      "+ ((__exact_prev - {}) // {} + 1) * {} END"),
                             f, f, f, f, i, i);
            const std::string subsample =
                command.subsample
                    ? text::format(
                          work.own(", CASE WHEN abs({})>={} THEN 0.0 ELSE greatest(abs({})-CAST(({}) - "
                                   "__exact_prev AS DOUBLE)/{},0) END AS SUBSAMPLE"),
                          field, number(cutoff), field, point, unit)
                    : std::string();
            const std::string where = text::format("{} IS NOT NULL AND isfinite({})", field, field);
            const std::string cut = text::format("abs({})>={}", field, number(cutoff));
            // The engine's own statement: the running totals as two windows over the records.
            auto by_engine = [=, projection = parts.projection](plan::LogicalPlan base) {
                return plan::select(
                    work.own(
                        "SELECT {}{} FROM (SELECT *, sum(__exact) OVER (ORDER BY {}) AS __exact_cum, "
                        "coalesce(sum(__exact) OVER (ORDER BY {} ROWS BETWEEN UNBOUNDED PRECEDING AND 1 "
                        "PRECEDING),0) AS __exact_prev FROM (SELECT *, {} AS __exact FROM ({}) WHERE {})) "
                        "WHERE ((__exact_cum>=({})) AND __exact_prev<({})) OR {} ORDER BY {}"),
                    projection, subsample, rn, rn, exact, std::move(base), where, point, point, cut, rn);
            };
            const auto first_units = interval_units::parse_units(f);
            const auto every_units = interval_units::parse_units(i);
            if (!first_units || !every_units) {
                return finish(by_engine(std::move(parts.base)));
            }
            // The run adds the units up in record order and selects the records; the statement joins
            // the selected records' rows to the running totals before them.
            const interval_units::Population population{
                sqlgen::to_sql(parts.base, parts.work),
                rn,
                where,
                exact,
                own->binary64 ? std::optional(text::format("abs({})", field)) : std::nullopt,
                places,
                cut};
            return plan::after(
                "SAMPLE",
                plan::step::Work{
                    "select the monetary units",
                    [=, base = parts.base, projection = parts.projection, first = *first_units,
                     every = *every_units](db::Connection& conn,
                                           const plan::Interrupt& interrupt) -> plan::Next {
                        auto selected =
                            TRY(interval_units::select(conn, interrupt, population, first, every));
                        if (!selected) {
                            return finish(by_engine(base));
                        }
                        const std::string table = names::quote_ident(drawn_table);
                        TRY(conn.execute(text::format(
                            work.own("CREATE OR REPLACE TEMP TABLE {} (__id BIGINT, __exact_prev HUGEINT)"),
                            table)));
                        auto appender = TRY(db::Appender::create_temporary(conn, std::string(drawn_table)));
                        for (const interval_units::Selected& record : *selected) {
                            Result<> row = appender.append(record.record);
                            row = row ? appender.append(record.prev) : row;
                            row = row ? appender.end_row() : row;
                            TRY(std::move(row));
                        }
                        TRY(appender.close());
                        return finish(plan::select(
                            work.own("SELECT {}{} FROM (SELECT t.*, s.__exact_prev FROM ({}) t JOIN "
                                     "temp.main.{} s ON t.{}=s.__id) ORDER BY {}"),
                            projection, subsample, base, table, rn, rn));
                    }});
        }
        const std::string point = text::format(work.own("{}+greatest(0,floor((__prev-{})/{})+1)*{}"),
                                               number(start), number(start), number(step), number(step));
        const std::string subsample =
            command.subsample
                ? text::format(
                      work.own(", CASE WHEN abs({})>={} THEN 0.0 ELSE greatest(abs({})-(({})-__prev),0) "
                               "END AS SUBSAMPLE"),
                      field, number(cutoff), field, point)
                : std::string();
        return finish(plan::select(
            work.own(
                "SELECT {}{} FROM ({}) WHERE ((__cum>=({})) AND __prev<({})) OR abs({})>={} ORDER BY {}"),
            parts.projection, subsample, population(std::move(parts.base), field, rn, work), point, point,
            field, number(cutoff), rn));
    }
    if (const auto* cell = std::get_if<sample_method::Cell>(&command.method)) {
        auto step = TRY(planner::positive("INTERVAL", cell->interval));
        auto cutoff = TRY(finite("CUTOFF", cell->cutoff.value_or(step)));
        auto seed = TRY(seed_text(cell->seed));
        const std::string width = number(step);
        const std::string subsample =
            command.subsample ? text::format(", CASE WHEN abs({})>={} THEN 0.0 ELSE abs({}) END AS SUBSAMPLE",
                                             field, number(cutoff), field)
                              : std::string();
        // Cell c holds one point, in [c, c + 1) times the width; a stretch can only hold the points
        // of the cells at its two ends or, when it is wider, of the first cells after its start,
        // which it then holds whole. Testing those few cells per record finds the same records as
        // testing every cell, without making a row per cell.
        const std::string point =
            text::format(work.own("__cell*{}+(hash(__cell,{})%1000000)/1000000.0*{}"), width, seed, width);
        const std::string first = text::format(work.own("floor(__prev/{})::BIGINT"), width);
        const std::string last = text::format(work.own("floor(__cum/{})::BIGINT"), width);
        const std::string cells = text::format("{}-1, {}, {}+1, {}+2, {}-1, {}, {}+1", first, first, first,
                                               first, last, last, last);
        return finish(plan::select(
            work.own(
                "WITH population AS ({}), cells AS (SELECT coalesce(ceil(max(__cum)/{}),0)::BIGINT AS "
                "__cells "
                "FROM "
                "population), candidates AS (SELECT {} AS __id, __prev, __cum, unnest([{}]) AS __cell FROM "
                "population), hits AS (SELECT DISTINCT __id FROM candidates, cells WHERE __cell>=0 AND "
                "__cell<__cells AND {}>=__prev AND {}<__cum) SELECT {}{} FROM population WHERE {} IN (SELECT "
                "__id "
                "FROM hits) OR abs({})>={} ORDER BY {}"),
            population(std::move(parts.base), field, rn, work), width, rn, cells, point, point,
            parts.projection, subsample, rn, field, number(cutoff), rn));
    }
    const auto& draw = std::get<sample_method::Number>(command.method);
    auto size = TRY(sample_size(draw.size));
    std::optional<std::string> total;
    if (draw.population) {
        auto checked = TRY(planner::positive("POPULATION", *draw.population));
        total = number(checked);
    }
    auto seed = TRY(seed_text(draw.seed));
    // The statement, once the run has drawn the population's records or left them to the engine.
    auto drawn_from = [=, base = parts.base, projection = parts.projection,
                       no_replacement = command.no_replacement, subsampled = command.subsample,
                       in_draw_order = draw.order](Drawn drawn) -> plan::Next {
        plan::LogicalPlan members =
            drawn.members ? std::move(*drawn.members) : population(base, field, rn, work);
        const std::string units_total =
            drawn.total ? *drawn.total : work.own("(SELECT coalesce(max(__cum), 0) FROM population)");
        const std::string subsample =
            subsampled ? text::format(work.own(",greatest(abs({})-(__point-__prev),0) AS SUBSAMPLE"), field)
                       : std::string();
        const std::string replacement =
            no_replacement
                ? text::format(work.own(" QUALIFY row_number() OVER (PARTITION BY {} ORDER BY __draw_no)=1"),
                               rn)
                : std::string();
        // Each draw's record is the last one whose stretch starts at or before the point, found by one
        // merge of the draws and the records in order, not by testing every pair; records without an
        // amount own no stretch and take no draw.
        return finish(plan::select(
            work.own(
                "WITH population AS ({}), draws AS (SELECT range AS __draw_no, (hash(range,{})%1000000000)/"
                "1000000000.0*{} AS __point FROM range({})) SELECT {}{} FROM draws ASOF JOIN (SELECT * FROM "
                "population WHERE __cum>__prev) ON __point>=__prev WHERE __point<__cum{} ORDER BY {}"),
            std::move(members), seed, units_total, std::to_string(size), projection, subsample, replacement,
            in_draw_order ? work.column("draw_no") : rn));
    };
    // A sample of more monetary units than the population holds is no sample of it.
    auto sized = [=](double units) -> plan::Next {
        if (static_cast<double>(size) > units) {
            return general(
                text::format("NUMBER is larger than the population of {} monetary units", number(units)));
        }
        return drawn_population(parts, field, total, seed, size, drawn_from);
    };
    if (draw.population) {
        return sized(*draw.population);
    }
    return plan::after(
        "SAMPLE",
        plan::step::Rows{text::format("SELECT CAST(coalesce(sum(abs({})), 0) AS DOUBLE) FROM ({}) "
                                      "WHERE {} IS NOT NULL AND isfinite({})",
                                      field, sqlgen::to_sql(parts.base, context.work), field, field),
                         [sized](Result<db::QueryResult> rows) -> plan::Next {
                             auto summed = TRY(std::move(rows));
                             return sized(summed.real(0, 0).value_or(0));
                         }});
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(SampleCommand command, const planner::Context& context) {
    auto base = TRY(context.base(command.scope));
    std::optional<std::string> field;
    if (command.field) {
        auto resolved = TRY(context.field(*command.field));
        field = std::move(resolved);
    }
    auto columns = TRY(projection(command, context));
    Parts parts{std::move(base), context.work.rn(), std::move(columns), context.work};
    // Draws that hit a record already drawn select nothing, so the reply tells how many records
    // the asked number of draws selected.
    const auto* draw = std::get_if<sample_method::Number>(&command.method);
    std::optional<std::uint64_t> asked;
    if (field && draw && command.no_replacement) {
        asked = static_cast<std::uint64_t>(draw->size);
    }
    auto finish = [to = command.output.to, append = command.output.append, open = command.output.open, asked,
                   work = context.work](plan::LogicalPlan sample) -> plan::Next {
        auto planned = planner::table("SAMPLE", planner::numbered(work, std::move(sample)), to, append, open);
        if (asked) {
            std::get<plan::output::Table>(planned.output).asked = *asked;
        }
        return planned;
    };
    if (field) {
        return monetary_sample(command, *field, context, std::move(parts), finish);
    }
    auto sample = TRY(record_sample(command.method, std::move(parts)));
    return finish(std::move(sample));
}

} // namespace analytics::commands::sample_command_planner
