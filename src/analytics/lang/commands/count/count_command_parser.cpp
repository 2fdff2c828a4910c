/*
 * Reads COUNT and the scope clauses behind it into a CountCommand. The clause loop lives in
 * parse_scope, which starts at the cursor and does not look for a command word, so parse_command
 * has to consume COUNT first. Each condition or record count becomes one operation, and the
 * operations stay in the order they were written: NEXT 5 before an IF gives Next, then If.
 */
#include "analytics/lang/commands/count/count_command_parser.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace analytics::commands {
namespace {

using token::Kind;

// FIRST and NEXT share one name: they exclude each other.
std::string_view scope_name(Kind kind) {
    switch (kind) {
    case Kind::If:
        return "IF";
    case Kind::While:
        return "WHILE";
    default:
        return "RANGE";
    }
}

} // namespace

Parsed<Scope> CountCommandParser::parse_scope(TokenStream& tokens) {
    std::vector<Operation> operations;
    std::vector<std::string_view> used;
    while (tokens.at(Kind::If) || tokens.at(Kind::While) || tokens.at(Kind::First) || tokens.at(Kind::Next)) {
        const Kind kind = tokens.current()->kind();
        const std::string_view name = scope_name(kind);
        // FIRST 5 NEXT 3 fails here as well: both kinds map to RANGE, so the message names RANGE
        // rather than either keyword. The test comes before the cursor moves, which keeps it on
        // the offending keyword.
        if (std::find(used.begin(), used.end(), name) != used.end()) {
            return std::unexpected(
                error::ParseError::message("Scope clause " + std::string(name) + " is given twice"));
        }
        used.push_back(name);
        tokens.advance();
        if (kind == Kind::If || kind == Kind::While) {
            auto condition = TRY(tokens.parse_ast());
            if (kind == Kind::If) {
                operations.emplace_back(operation::If{std::move(condition)});
            } else {
                operations.emplace_back(operation::While{std::move(condition)});
            }
            continue;
        }
        auto count = TRY(record_limit(tokens));
        if (kind == Kind::First) {
            operations.emplace_back(operation::First{count});
        } else {
            operations.emplace_back(operation::Next{count});
        }
    }
    return Scope{std::move(operations)};
}

Parsed<CountCommand> CountCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Count)));
    auto operations = TRY(parse_scope(tokens));
    return CountCommand{std::move(operations)};
}

} // namespace analytics::commands
