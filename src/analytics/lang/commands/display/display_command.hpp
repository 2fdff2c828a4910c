/*
 * Models what one DISPLAY statement asks to see as a variant with one alternative per choice. Most
 * alternatives are empty tags, since the type alone carries the answer; only Table and Name hold
 * data. The defaulted comparisons let two commands be compared by choice and content.
 */
#pragma once
// The syntax tree of DISPLAY, which its parser builds and the session service runs.
#include <string>
#include <variant>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/commands/open/open_command.hpp"

namespace analytics::commands {

namespace display {
// As the first alternative of the variant, this is what a default-constructed DisplayCommand
// holds.
struct Overview {
    bool operator==(const Overview&) const = default;
};
struct Fields {
    bool operator==(const Fields&) const = default;
};
struct Open {
    bool operator==(const Open&) const = default;
};
struct Table {
    TableType type = TableType::Primary;
    bool operator==(const Table&) const = default;
};
struct History {
    bool operator==(const History&) const = default;
};
struct Relation {
    bool operator==(const Relation&) const = default;
};
struct Name {
    std::string name; // as written
    bool operator==(const Name&) const = default;
};
struct Variables {
    bool operator==(const Variables&) const = default;
};
struct Version {
    bool operator==(const Version&) const = default;
};
struct DateTime {
    bool operator==(const DateTime&) const = default;
};
struct Free {
    bool operator==(const Free&) const = default;
};
} // namespace display

using DisplayCommand = std::variant<display::Overview, display::Fields, display::Open, display::Table,
                                    display::History, display::Relation, display::Name, display::Variables,
                                    display::Version, display::DateTime, display::Free>;

// Marks the variant as a whole, so a new alternative needs no specialization of its own.
template <> inline constexpr bool is_session_command<DisplayCommand> = true;

} // namespace analytics::commands
