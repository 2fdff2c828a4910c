#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/lang/commands/clauses.hpp"
#include "analytics/lang/commands/token.hpp"
#include "analytics/lang/commands/token_stream.hpp"
#include "analytics/lang/dsl/expr.hpp"

namespace analytics::commands {

// The generic clause values of one command, filled clause by clause as they are written.
struct ParsedClauses {
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    // The four above as one record, rebuilt after every clause in the order If, While, Next, First.
    Scope scope;
    Output output;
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
    static bool is_clause_token(const token::Token& tok);

    bool operator==(const ParsedClauses&) const = default;
};

// The reading steps every command parser shares. A command's parser type derives from it and adds
// its own `parse_command`; the steps behave the same whichever type they are called through. A step
// that fails after consuming its keyword leaves the cursor on the token it could not take, so the
// error is placed there.
struct CommandParser {
    // The refusal of a clause written a second time, placed on the repeated keyword.
    static error::ParseError repeated(const TokenStream& tokens, const token::Token& clause);
    // Consumes the current token when it equals `expected`.
    static Parsed<void> expect(TokenStream& tokens, const token::Token& expected);
    static Parsed<double> expect_number(TokenStream& tokens);
    // A quoted text or a word.
    static Parsed<std::string> expect_text(TokenStream& tokens);
    // One or more words (bracketed names are words); a quoted text ends them.
    static Parsed<std::vector<std::string>> expect_words(TokenStream& tokens);
    // TO and the name of the table it writes, a word or a quoted text whatever its extension: for
    // the commands that write nothing but a table.
    static Parsed<std::string> parse_table_target(TokenStream& tokens);
    // At FIRST or NEXT: the keyword and its count, as (first, next). Elsewhere both absent.
    static Parsed<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
    parse_first_next(TokenStream& tokens);
    // The count after FIRST or NEXT: a positive whole number (the number is consumed even when it
    // is refused).
    static Parsed<std::uint64_t> record_limit(TokenStream& tokens);
    // A count written as a number: the fraction cut off, anything past the largest count taken as
    // the largest.
    static std::uint64_t saturated_count(double value);
    static Parsed<std::optional<dsl::Expr>> parse_if(TokenStream& tokens);
    static Parsed<std::optional<dsl::Expr>> parse_while(TokenStream& tokens);
    static Parsed<std::optional<Destination>> parse_to(TokenStream& tokens);
    // The current token read as a TO target.
    static Parsed<Destination> parse_destination(TokenStream& tokens);
    // Reads the clause that begins at `current` (the token at the cursor, not yet consumed) into
    // `clauses` and applies the rules between clauses. A token that is no clause changes nothing.
    static Parsed<void> parse_clauses(TokenStream& tokens, const token::Token& current,
                                      ParsedClauses& clauses);
    // Reads clauses for as long as the token under the cursor is one: any shared clause, or only those
    // of `admitted` for a command that takes a few. The first other token ends them.
    static Parsed<void> parse_clause_run(TokenStream& tokens, ParsedClauses& clauses);
    static Parsed<void> parse_clause_run(TokenStream& tokens, ParsedClauses& clauses,
                                         std::span<const token::Kind> admitted);
};

} // namespace analytics::commands
