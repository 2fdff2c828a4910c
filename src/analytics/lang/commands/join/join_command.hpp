#pragma once
// The syntax tree of JOIN, which its parser builds and its planner reads.
#include <optional>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

enum class JoinType { Matched, Many, Unmatched, Primary, Secondary, PrimarySecondary };

struct JoinCommand {
    FieldSelection pkey;
    FieldSelection fields;
    FieldSelection skey;
    std::optional<FieldSelection> with;
    JoinType join_type = JoinType::Matched;
    bool many = false;
    Scope scope;
    Output output;
    bool presort = false;
    bool sec_sort = false;

    bool operator==(const JoinCommand&) const = default;
};

} // namespace analytics::commands
