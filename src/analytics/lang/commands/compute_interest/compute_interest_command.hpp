#pragma once
// The syntax tree of COMPUTE, which its parser builds and its planner reads.
#include <optional>
#include <string>
#include <variant>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

namespace compute_operand {
struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
};
struct Field {
    std::string name; // as written
    bool operator==(const Field&) const = default;
};
} // namespace compute_operand
using ComputeOperand = std::variant<compute_operand::Number, compute_operand::Field>;

enum class ComputeUnit { Months, Years };
enum class ComputeMethod { Straight, Reducing, Both };

struct ComputeCommand {
    ComputeOperand principal;
    ComputeOperand rate; // percent per year
    ComputeOperand term; // in `unit`
    ComputeUnit unit = ComputeUnit::Months;
    ComputeMethod method = ComputeMethod::Both;
    bool schedule = false;
    std::optional<std::string> key; // the KEY name as written
    Scope scope;
    Output output; // COMPUTE takes no OPEN

    bool operator==(const ComputeCommand&) const = default;
};

} // namespace analytics::commands
