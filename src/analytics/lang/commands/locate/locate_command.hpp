#pragma once
// The syntax tree of LOCATE, which its parser builds and its planner reads.
#include <cstdint>
#include <variant>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

namespace locate {
struct Record {
    std::uint64_t number = 0; // counted from 1
    bool operator==(const Record&) const = default;
};
// The first record in scope that meets the IF condition, which the scope always holds.
struct Condition {
    Scope scope;
    bool operator==(const Condition&) const = default;
};
} // namespace locate

struct LocateCommand {
    std::variant<locate::Record, locate::Condition> form;
    bool operator==(const LocateCommand&) const = default;
};

} // namespace analytics::commands
