#pragma once
// Running totals of a DOUBLE field's absolute amounts added in record order, one after another, as
// a cumulative sum adds them. The engine's own sums add in parallel, in an order that changes from
// run to run, and so can differ in the last digit; these are the same on every run.
//
// The amounts are not fetched row by row: an engine function called on the engine's own threads
// places each record's amount at its record number in an array of this process, so the engine
// scans in parallel and hands nothing over. The totals are then added up here in record order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/interrupt.hpp"
#include "db/database.hpp"

namespace analytics::commands::running_totals {

// A record that a draw point falls in, with the running totals before it (`prev`) and with it
// (`cum`): it owns the monetary units in [prev, cum).
struct Owner {
    std::int64_t record;
    double prev;
    double cum;
};

// The records of a statement whose field is a finite number, in the order of their record
// numbers. Each answer is nullopt when the records cannot be read this way (two records with the
// same number); the caller then leaves the work to the engine.
class Population {
  public:
    // At most this many record numbers are read at once (128 MiB of amounts). A wider population
    // is read a window at a time, each window twice: once for the total, once for the owners.
    static constexpr std::int64_t default_window = std::int64_t{1} << 24;

    // `base` is a statement with the record-number column `rn`; `field` a DOUBLE expression on it.
    // `interrupt`, asked before each window is read, must outlive the population.
    static planner::Planned<Population> open(db::Connection& conn, const plan::Interrupt& interrupt,
                                             std::string base, std::string field, std::string rn,
                                             std::int64_t window = default_window);

    // The last running total: every absolute amount added in record order.
    planner::Planned<std::optional<double>> total();

    // The distinct owners of `points` (ascending), in record order: for each point, the first
    // record whose running total is above it. A point at or above the total has no owner.
    planner::Planned<std::optional<std::vector<Owner>>> owners(const std::vector<double>& points);

    Population(Population&&) noexcept;
    Population& operator=(Population&&) noexcept;
    ~Population();

  private:
    struct State;
    explicit Population(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace analytics::commands::running_totals
