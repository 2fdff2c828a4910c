#pragma once
// Fixed-interval monetary-unit selection in exact units, made in the run: each record's absolute
// amount as a whole number of units of 10^-places, its running total added in record order, and the
// records whose stretch of units holds a sampling point F + kI, or whose amount reaches the cutoff.
//
// The units are not fetched row by row: an engine function called on the engine's own threads
// places each record's units at its record number in memory of this process, so the engine scans
// in parallel and hands nothing over; only the running totals are added up here, in record order.
// A DOUBLE amount that is a short decimal (at most 15 significant digits, read back as the same
// double) is turned into units where it is placed; the engine computes the units of any other.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/interrupt.hpp"
#include "db/database.hpp"

namespace analytics::commands::interval_units {

using Units = db::Int128;

// A record selected, with the running total of units before it.
struct Selected {
    std::int64_t record;
    Units prev;
};

struct Population {
    std::string base;  // a statement with the record-number column `rn`
    std::string rn;    // as an identifier
    std::string where; // the condition of the population's records
    std::string units; // a HUGEINT expression: a record's absolute amount in units of 10^-places
    // A DOUBLE expression of the absolute amount, when the field is a DOUBLE and `units` reads it to
    // 15 significant digits (places 18): a short decimal is turned into units without `units`.
    std::optional<std::string> real;
    int places = 0;
    std::string cut; // a BOOLEAN expression: the cutoff takes the record
};

// At most this many record numbers are read at once (256 MiB of units); a wider population is read
// a window at a time.
inline constexpr std::int64_t default_window = std::int64_t{1} << 24;

// The records selected by the points first + k × every (k ≥ 0 and the point above `first` past the
// running total before the record) and by the cutoff, in record order. nullopt when the records
// cannot be read this way: two records share a number, a total or a point leaves 128 bits, or the
// engine refuses a record's units; the caller then leaves the work to the engine. `interrupt` is
// asked before each pass over a window.
planner::Planned<std::optional<std::vector<Selected>>>
select(db::Connection& conn, const plan::Interrupt& interrupt, const Population& population, Units first,
       Units every, std::int64_t window = default_window);

// Whole units written in decimal digits, nullopt beyond 128 bits.
std::optional<Units> parse_units(std::string_view digits);
std::string units_text(Units value);

} // namespace analytics::commands::interval_units
