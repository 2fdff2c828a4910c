/*
 * Looks up a scope's clause values by scanning its operations for one variant alternative; the
 * Scope accessors differ only in the kind they ask for and the member they read, and answer
 * nullopt when that kind is absent.
 */
#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {
namespace {

// The value of the last clause of one kind, or nothing when the kind is not written.
template <class Kind, class Value, class Get>
std::optional<Value> last(const std::vector<Operation>& operations, Get get) {
    std::optional<Value> out;
    for (const auto& op : operations) {
        if (const auto* clause = std::get_if<Kind>(&op)) {
            // Overwrites an earlier match, so First{10} followed by First{5} yields 5.
            out = get(*clause);
        }
    }
    return out;
}

} // namespace

std::optional<std::uint64_t> Scope::first() const {
    return last<operation::First, std::uint64_t>(operations, [](const auto& c) { return c.count; });
}

std::optional<std::uint64_t> Scope::next() const {
    return last<operation::Next, std::uint64_t>(operations, [](const auto& c) { return c.count; });
}

std::optional<dsl::Expr> Scope::if_condition() const {
    return last<operation::If, dsl::Expr>(operations, [](const auto& c) { return c.condition; });
}

std::optional<dsl::Expr> Scope::while_condition() const {
    return last<operation::While, dsl::Expr>(operations, [](const auto& c) { return c.condition; });
}

} // namespace analytics::commands
