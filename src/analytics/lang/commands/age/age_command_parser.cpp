/*
 * Parses an AGE command into its tree. After the field, a loop takes clauses in any order: TO and
 * CUTOFF are read here, the rest go to the shared clause parser, and the first token that fits
 * neither ends the command unread. What the shared parser gathered is moved into the command at
 * the end.
 */
#include "analytics/lang/commands/age/age_command_parser.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <variant>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// Expects decimal digits only, which parse_cutoff checks first, and at most four at a time, so the
// int cannot overflow. "0229" gives 229.
int digits_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

Parsed<std::string> AgeCommandParser::parse_cutoff(TokenStream& tokens) {
    // The token stream keeps a number written after CUTOFF as its digits, leading zeros included.
    auto written = TRY(expect_text(tokens));
    const std::string& value = written;
    const bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The length test also rejects an empty text, which all_of accepts.
    if (!digits || (value.size() != 6 && value.size() != 8)) {
        return std::unexpected(
            ParseError::message("CUTOFF value in AGE is invalid either YYMMDD or YYYYMMDD"));
    }
    const std::string_view text = value;
    int year = 0;
    std::string_view rest;
    if (text.size() == 8) {
        year = digits_value(text.substr(0, 4));
        rest = text.substr(4);
    } else {
        const int yy = digits_value(text.substr(0, 2));
        // Two-digit years split at 50: 49 becomes 2049 and 50 becomes 1950. So 240229 reads as
        // year 2024 with "0229" left for month and day.
        year = yy >= 50 ? 1900 + yy : 2000 + yy;
        rest = text.substr(2);
    }
    const int month = digits_value(rest.substr(0, 2));
    const int day = digits_value(rest.substr(2, 2));
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the calendar lacks: 20230229 is refused, 20240229 passes.
    if (!date.ok()) {
        return std::unexpected(ParseError::message("Invalid date: " + value));
    }
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
    return std::string(out);
}

Parsed<AgeCommand> AgeCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Age)));
    TRY(expect(tokens, token::Token(Kind::On)));
    auto field = TRY(expect_text(tokens));

    AgeCommand command;
    command.field = std::move(field);
    std::optional<Destination> to;
    ParsedClauses clauses;
    // A repeated TO or CUTOFF is accepted and the last one counts.
    while (const token::Token* current = tokens.current()) {
        if (current->is(Kind::To)) {
            tokens.advance();
            auto target = TRY(parse_destination(tokens));
            if (std::holds_alternative<destination::Table>(target)) {
                return std::unexpected(
                    ParseError::message("Cannot send age output to a table select other places"));
            }
            to = std::move(target);
        } else if (current->is(Kind::CutOff)) {
            tokens.advance();
            auto cutoff = TRY(parse_cutoff(tokens));
            command.cutoff = std::move(cutoff);
        } else if (ParsedClauses::is_clause_token(*current)) {
            // TO never reaches the shared clauses here, so LOCAL always finds no TO table there.
            TRY(parse_clauses(tokens, *current, clauses));
        } else {
            break;
        }
    }

    command.interval = std::move(clauses.interval);
    command.key = std::move(clauses.key);
    command.subtotal = std::move(clauses.subtotal);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    // Must follow the assignment of the whole output, which would otherwise overwrite the
    // destination read here.
    command.output.to = std::move(to);
    command.statistics = clauses.statistics;
    return command;
}

} // namespace analytics::commands
