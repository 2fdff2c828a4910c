#pragma once
// The clause values many commands share, as their parsers hand them to their planners: the scope
// (FIRST, NEXT, IF, WHILE), the output (TO, APPEND, OPEN, LOCAL), the SUBTOTAL choice and the field
// choices of the two-table commands.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

// One scope clause.
namespace operation {
struct First {
    std::uint64_t count = 0;
    bool operator==(const First&) const = default;
};
struct Next {
    std::uint64_t count = 0;
    bool operator==(const Next&) const = default;
};
struct If {
    dsl::Expr condition;
    bool operator==(const If&) const = default;
};
struct While {
    dsl::Expr condition;
    bool operator==(const While&) const = default;
};
} // namespace operation
using Operation = std::variant<operation::First, operation::Next, operation::If, operation::While>;

// The scope clauses of a command in the order written. Where a kind is written more than once the
// last one counts; a command's parser decides whether a repeat is allowed at all.
struct Scope {
    std::vector<Operation> operations;

    std::optional<std::uint64_t> first() const;
    std::optional<std::uint64_t> next() const;
    std::optional<dsl::Expr> if_condition() const;
    std::optional<dsl::Expr> while_condition() const;

    bool operator==(const Scope&) const = default;
};

// The target of TO.
namespace destination {
struct Screen {
    bool operator==(const Screen&) const = default;
};
struct Table {
    std::string name; // as written
    bool operator==(const Table&) const = default;
};
struct File {
    std::string path; // as written
    bool operator==(const File&) const = default;
};
struct Print {
    bool operator==(const Print&) const = default;
};
struct Graph {
    bool operator==(const Graph&) const = default;
};
} // namespace destination
using Destination = std::variant<destination::Screen, destination::Table, destination::File,
                                 destination::Print, destination::Graph>;

// Where a command's rows go. Without TO they are a session result shown on screen.
struct Output {
    std::optional<Destination> to;
    bool append = false;
    bool open = false;
    bool local = false;

    bool operator==(const Output&) const = default;
};

// The SUBTOTAL choice.
namespace subtotal {
struct None {
    bool operator==(const None&) const = default;
};
struct All {
    bool operator==(const All&) const = default;
};
struct List {
    std::vector<std::string> names; // as written
    bool operator==(const List&) const = default;
};
} // namespace subtotal
using SubtotalSelection = std::variant<subtotal::None, subtotal::All, subtotal::List>;

// A choice of fields made by the parsers of two-table commands (PKEY, SKEY, FIELDS, WITH).
namespace field_selection {
struct All {
    bool operator==(const All&) const = default;
};
struct List {
    std::vector<std::string> names; // as written
    bool operator==(const List&) const = default;
};
} // namespace field_selection
using FieldSelection = std::variant<field_selection::All, field_selection::List>;

// A sort or grouping key.
struct KeyField {
    std::string name; // the field name, a text literal's text, or the expression's source text
    std::optional<dsl::Expr> expr;
    bool descending = false;

    bool operator==(const KeyField&) const = default;
};

// An output item of a field list.
struct FieldItem {
    std::string name; // named like a key
    std::optional<std::string> alias;
    std::optional<dsl::Expr> expr;

    bool operator==(const FieldItem&) const = default;
};

// The output fields of SORT and EXTRACT.
namespace field_spec {
struct Record {
    bool operator==(const Record&) const = default;
};
struct All {
    bool operator==(const All&) const = default;
};
struct Items {
    std::vector<FieldItem> items;
    bool operator==(const Items&) const = default;
};
} // namespace field_spec
using FieldSpec = std::variant<field_spec::Record, field_spec::All, field_spec::Items>;

// Whether a command is a session command: OPEN and DISPLAY look at or switch the session's tables
// and run no plan, so a run of them takes no run slot. Their headers say so.
template <class Command> inline constexpr bool is_session_command = false;

} // namespace analytics::commands
