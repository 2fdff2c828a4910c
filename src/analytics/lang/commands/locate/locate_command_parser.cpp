/*
 * Parses the two forms of LOCATE: a record number, or an IF condition followed by any run of
 * WHILE, FIRST and NEXT. The second form gathers everything in one scope whose first operation is
 * the IF. Counts and record numbers go through the same conversion from double to integer.
 */
#include "analytics/lang/commands/locate/locate_command_parser.hpp"

#include <cmath>
#include <limits>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// A fraction is cut off; below zero gives 0, beyond the range the largest value.
std::uint64_t whole(double value) {
    // The negated test sends NaN to 0 too.
    if (!(value > 0)) {
        return 0;
    }
    // 2^64 is exact as a double, and casting it or more would be undefined behaviour.
    if (value >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

} // namespace

Parsed<LocateCommand> LocateCommandParser::parse_command(TokenStream& tokens) {
    if (!tokens.at(Kind::Locate)) {
        return std::unexpected(ParseError(error::Kind::ExpectedCommand));
    }
    tokens.advance();
    if (tokens.at(Kind::Record)) {
        tokens.advance();
        auto number = TRY(expect_number(tokens));
        return LocateCommand{locate::Record{whole(number)}};
    }
    if (!tokens.at(Kind::If)) {
        return std::unexpected(ParseError(error::Kind::ExpectedKeySpec));
    }
    tokens.advance();
    auto condition = TRY(tokens.parse_ast());
    // A later WHILE, FIRST or NEXT replaces an earlier one of its kind.
    locate::Condition form{Scope{{operation::If{std::move(condition)}}}};
    // Every clause is appended in written order: FIRST 5 FIRST 2 leaves both in the list, so
    // whoever applies the scope must let the last of a kind count.
    while (tokens.at(Kind::While) || tokens.at(Kind::First) || tokens.at(Kind::Next)) {
        const Kind kind = tokens.current()->kind();
        tokens.advance();
        if (kind == Kind::While) {
            auto read = TRY(tokens.parse_ast());
            form.scope.operations.emplace_back(operation::While{std::move(read)});
            continue;
        }
        auto number = TRY(expect_number(tokens));
        if (kind == Kind::First) {
            form.scope.operations.emplace_back(operation::First{whole(number)});
        } else {
            form.scope.operations.emplace_back(operation::Next{whole(number)});
        }
    }
    return LocateCommand{std::move(form)};
}

} // namespace analytics::commands
