#pragma once
// The syntax tree of SAMPLE, which its parser builds and its planner reads. Numbers are kept as
// written; the planner checks their ranges.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

namespace sample_method {
// Every n-th record or monetary unit from a start.
struct Interval {
    double interval = 0;
    std::optional<double> start;  // FIXED
    std::optional<double> cutoff; // CUTOFF, monetary only
    bool operator==(const Interval&) const = default;
};
// One random record or unit in every cell of n.
struct Cell {
    double interval = 0;
    std::optional<double> cutoff; // monetary only
    std::optional<double> seed;   // RANDOM
    bool twister = false;         // MERSENNETWISTER, accepted and not used
    bool operator==(const Cell&) const = default;
};
// n random records or monetary units.
struct Number {
    double size = 0;
    std::optional<double> population; // POPULATION, monetary only
    std::optional<double> seed;       // RANDOM
    bool order = false;               // ORDER
    bool twister = false;
    bool operator==(const Number&) const = default;
};
} // namespace sample_method
using SampleMethod = std::variant<sample_method::Interval, sample_method::Cell, sample_method::Number>;

struct SampleCommand {
    // The sampled field as written for monetary-unit sampling; absent for SAMPLE ON RECORD.
    std::optional<std::string> field;
    SampleMethod method;
    bool no_replacement = false; // monetary only
    bool subsample = false;      // monetary only
    // FIELDS names as written; absent for RECORD (every column).
    std::optional<std::vector<std::string>> fields;
    Scope scope;
    // TO always names a table here, whatever its extension.
    Output output;

    bool operator==(const SampleCommand&) const = default;
};

} // namespace analytics::commands
