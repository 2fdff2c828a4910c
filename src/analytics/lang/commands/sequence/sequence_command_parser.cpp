/*
 * Reads the keys of SEQUENCE, then loops over its options in whatever order they are written. IF,
 * WHILE, FIRST and NEXT are held in locals and added to the scope only after the loop, in one
 * fixed order, so that the order of writing does not show in the tree. Rules that involve the
 * finished command, the kind of destination and ORDER against PRESORT, are also tested there.
 */
#include "analytics/lang/commands/sequence/sequence_command_parser.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// Needs a token under the cursor, since it dereferences the current one. The loop in parse_command
// ensures this by calling it before it advances.
std::unexpected<ParseError> given_twice(const TokenStream& tokens) {
    return std::unexpected(CommandParser::repeated(tokens, *tokens.current()));
}

} // namespace

Parsed<SequenceCommand> SequenceCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Sequence)));
    // ON and FIELDS are skipped independently and leave no trace, so SEQUENCE ON FIELDS ALL and
    // SEQUENCE ALL give the same tree.
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    if (tokens.at(Kind::Fields)) {
        tokens.advance();
    }
    SequenceCommand command;
    // ALL stores nothing, because `keys` already starts as AllSequenceKeys.
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto keys = TRY(tokens.parse_keys());
        command.keys = std::move(keys);
    }

    bool presort = false;
    bool append = false;
    std::optional<dsl::Expr> if_condition;
    std::optional<dsl::Expr> while_condition;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> next;
    while (!tokens.at_end()) {
        const Kind kind = tokens.current()->kind();
        if (kind == Kind::Unformatted) {
            // A repeat of this option, of ERRORLIMIT or of ORDER leaves the loop with the token
            // unread. The options further down report an error instead.
            if (command.unformatted) {
                break;
            }
            tokens.advance();
            command.unformatted = true;
        } else if (kind == Kind::ErrorLimit) {
            if (command.error_limit) {
                break;
            }
            tokens.advance();
            auto limit = TRY(record_limit(tokens));
            command.error_limit = limit;
        } else if (kind == Kind::Order) {
            if (command.order) {
                break;
            }
            tokens.advance();
            auto keys = TRY(tokens.parse_keys());
            command.order = std::move(keys);
        } else if (kind == Kind::If || kind == Kind::While) {
            auto& condition = kind == Kind::If ? if_condition : while_condition;
            if (condition) {
                return given_twice(tokens);
            }
            tokens.advance();
            auto expr = TRY(tokens.parse_ast());
            condition = std::move(expr);
        } else if (kind == Kind::First || kind == Kind::Next) {
            // FIRST and NEXT exclude each other, so FIRST 10 NEXT 5 is refused at NEXT. The
            // keyword is not skipped here, as parse_first_next is called with the cursor still on
            // it.
            if (first || next) {
                return given_twice(tokens);
            }
            auto scope = TRY(parse_first_next(tokens));
            first = scope.first;
            next = scope.second;
        } else if (kind == Kind::Presort || kind == Kind::Append) {
            bool& flag = kind == Kind::Presort ? presort : append;
            if (flag) {
                return given_twice(tokens);
            }
            tokens.advance();
            flag = true;
        } else if (kind == Kind::To) {
            if (command.output.to) {
                return given_twice(tokens);
            }
            tokens.advance();
            auto target = TRY(parse_destination(tokens));
            command.output.to = std::move(target);
        } else {
            break;
        }
    }
    command.presort = presort;
    command.output.append = append;
    // The scope in the order the shared clause parser keeps it: If, While, Next, First.
    if (if_condition) {
        command.scope.operations.emplace_back(operation::If{std::move(*if_condition)});
    }
    if (while_condition) {
        command.scope.operations.emplace_back(operation::While{std::move(*while_condition)});
    }
    if (next) {
        command.scope.operations.emplace_back(operation::Next{*next});
    }
    if (first) {
        command.scope.operations.emplace_back(operation::First{*first});
    }
    // A command without TO passes. Tables and graphs are refused only after the whole command has
    // been read, so an error in a later option is reported first.
    const auto& to = command.output.to;
    if (to && (std::holds_alternative<destination::Table>(*to) ||
               std::holds_alternative<destination::Graph>(*to))) {
        return std::unexpected(ParseError::message("SEQUENCE supports SCREEN or report files"));
    }
    // Either word may come first, so the pair can be judged only once the loop has ended.
    if (command.order && command.presort) {
        return std::unexpected(ParseError::message("SEQUENCE takes ORDER or PRESORT, not both"));
    }
    return command;
}

} // namespace analytics::commands
