#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/commands/token.hpp"
#include "analytics/commands/token_stream.hpp"
#include "analytics/dsl/expr.hpp"

namespace analytics::commands {

// One scope clause.
namespace operation {
struct First {
    std::uint64_t count = 0;
    bool operator==(const First &) const = default;
};
struct Next {
    std::uint64_t count = 0;
    bool operator==(const Next &) const = default;
};
struct If {
    dsl::Expr condition;
    bool operator==(const If &) const = default;
};
struct While {
    dsl::Expr condition;
    bool operator==(const While &) const = default;
};
} // namespace operation
using Operation = std::variant<operation::First, operation::Next, operation::If, operation::While>;

// The target of TO.
namespace destination {
struct Screen {
    bool operator==(const Screen &) const = default;
};
struct Table {
    std::string name; // as written
    bool operator==(const Table &) const = default;
};
struct File {
    std::string path; // as written
    bool operator==(const File &) const = default;
};
struct Print {
    bool operator==(const Print &) const = default;
};
struct Graph {
    bool operator==(const Graph &) const = default;
};
} // namespace destination
using Destination = std::variant<destination::Screen, destination::Table, destination::File,
                                 destination::Print, destination::Graph>;

// The SUBTOTAL choice.
namespace subtotal {
struct None {
    bool operator==(const None &) const = default;
};
struct All {
    bool operator==(const All &) const = default;
};
struct List {
    std::vector<std::string> names; // as written
    bool operator==(const List &) const = default;
};
} // namespace subtotal
using SubtotalSelection = std::variant<subtotal::None, subtotal::All, subtotal::List>;

// The generic clause values of one command, filled clause by clause as they are written.
struct ParsedClauses {
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    // Rebuilt after every clause, in the order If, While, Next, First.
    std::vector<Operation> operations;
    std::optional<Destination> to;
    bool local = false;
    bool open = false;
    bool append = false;
    std::optional<std::uint64_t> intervals;
    std::optional<std::vector<std::int64_t>> interval;
    SubtotalSelection subtotal;
    std::optional<std::string> key;
    bool statistics = false;
    bool suppress = false;
    bool presort = false;
    bool sec_sort = false;
    bool exact = false;
    bool count = false;
    bool as_char = false;
    bool all_char = false;
    bool common_fields = false;
    bool source_table = false;
    bool eof = false;

    // True for the clause keywords the shared clause parser reads.
    static bool is_clause_token(const token::Token &tok);

    bool operator==(const ParsedClauses &) const = default;
};

// The reading steps every command parser shares. A command's parser type derives from it and adds
// its own `parse_command`; the steps behave the same whichever type they are called through. A step
// that fails after consuming its keyword leaves the cursor on the token it could not take, so the
// error is placed there.
struct CommandParser {
    // Consumes the current token when it equals `expected`.
    static Parsed<void> expect(TokenStream &tokens, const token::Token &expected);
    static Parsed<double> expect_number(TokenStream &tokens);
    // A quoted text or a word.
    static Parsed<std::string> expect_text(TokenStream &tokens);
    // At FIRST or NEXT: the keyword and its count, as (first, next). Elsewhere both absent.
    static Parsed<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
    parse_first_next(TokenStream &tokens);
    // The count after FIRST or NEXT: a positive whole number (the number is consumed even when it
    // is refused).
    static Parsed<std::uint64_t> record_limit(TokenStream &tokens);
    static Parsed<std::optional<dsl::Expr>> parse_if(TokenStream &tokens);
    static Parsed<std::optional<dsl::Expr>> parse_while(TokenStream &tokens);
    static Parsed<std::optional<Destination>> parse_to(TokenStream &tokens);
    // The current token read as a TO target.
    static Parsed<Destination> parse_destination(TokenStream &tokens);
    // Reads the clause that begins at `current` (the token at the cursor, not yet consumed) into
    // `clauses` and applies the rules between clauses. A token that is no clause changes nothing.
    static Parsed<void> parse_clauses(TokenStream &tokens, const token::Token &current,
                                      ParsedClauses &clauses);
};

// The parser of a command whose grammar has not landed yet: its keyword is recognised and the
// command is answered as not supported, the cursor left on the keyword.
template <class Payload> struct UnsupportedCommandParser : CommandParser {
    static Parsed<Payload> parse_command(TokenStream &) {
        return std::unexpected(error::CommandError(error::Kind::NotSupported));
    }
};

} // namespace analytics::commands
