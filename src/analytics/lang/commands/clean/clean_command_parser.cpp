/*
 * Reads CLEAN in one pass: the keyword, the field choice, then a loop over the remaining clauses.
 * REMOVE and the three flags are written straight to the command, while scope and output clauses
 * collect in a ParsedClauses that is moved into the command at the end. A token the loop does not
 * take stays in the stream for the caller.
 */
#include "analytics/lang/commands/clean/clean_command_parser.hpp"

#include <array>

namespace analytics::commands {
namespace {

using token::Kind;

struct Flag {
    Kind kind;
    bool CleanCommand::*flag;
};
constexpr std::array<Flag, 3> flags = {{
    {Kind::Trim, &CleanCommand::trim},
    {Kind::Numeric, &CleanCommand::numeric},
    {Kind::Augment, &CleanCommand::augment},
}};

// The clauses CLEAN hands to the shared clause reading; the others end the command.
constexpr std::array<Kind, 7> clause_kinds = {Kind::Open, Kind::If, Kind::While, Kind::First,
                                              Kind::Next, Kind::To, Kind::Append};

// A kind in clause_kinds must also pass ParsedClauses::is_clause_token: for other tokens
// parse_clauses succeeds without consuming, and the loop below would never advance.
bool admitted_clause(const token::Token& tok) {
    for (const Kind kind : clause_kinds) {
        if (tok.is(kind)) {
            return true;
        }
    }
    return false;
}

} // namespace

Parsed<CleanCommand> CleanCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Clean)));
    CleanCommand command;
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    // ALL needs no assignment because fields starts as All.
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto items = TRY(tokens.parse_items());
        field_selection::List list;
        for (auto& item : items) {
            list.names.push_back(std::move(item.name));
        }
        command.fields = std::move(list);
    }
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::Remove)) {
            // A comma must be followed by another text. A later REMOVE adds to the same list, so
            // REMOVE "a","b" REMOVE "c" gives a, b, c.
            do {
                tokens.advance(); // REMOVE, or the comma before the next text
                auto removed = TRY(expect_text(tokens));
                command.remove.push_back(std::move(removed));
            } while (tokens.at(Kind::Comma));
            continue;
        }
        bool set_flag = false;
        bool repeated = false;
        for (const auto& [kind, flag] : flags) {
            if (current->is(kind)) {
                // The old value is read before it is overwritten: in TRIM TRIM the second pass
                // finds true and stops with that TRIM unconsumed.
                repeated = command.*flag;
                command.*flag = true;
                set_flag = true;
            }
        }
        if (repeated) {
            break;
        }
        if (set_flag) {
            tokens.advance();
            continue;
        }
        if (!admitted_clause(*current)) {
            break;
        }
        TRY(parse_clauses(tokens, *current, clauses));
    }
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
