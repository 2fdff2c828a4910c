#pragma once

#include <optional>
#include <string_view>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/compute_interest/compute_interest_command.hpp"

namespace analytics::commands {

struct ComputeCommandParser : CommandParser {
    // COMPUTE, then SCHEDULE, PRINCIPAL, RATE, TERM, UNIT, METHOD, KEY and the scope and output
    // clauses in any order. An element given a second time ends the command in front of it.
    static Parsed<ComputeCommand> parse_command(TokenStream& tokens);
    // The value after PRINCIPAL, RATE or TERM: a number, or a quoted text or word that is a number
    // ("100,000", "7.5%", "2.5k") or else names a field.
    static Parsed<ComputeOperand> parse_operand(TokenStream& tokens);
    // The message at the cursor, naming the token there as "Some(<token>)" or "None".
    static error::ParseError engine_error(const TokenStream& tokens, std::string message);
};

namespace compute_interest_command_parser {
// A number as people write amounts and rates: blanks around it, trailing "%" signs, thousands
// commas and a k or m suffix allowed. Nothing when the text is no finite number.
std::optional<double> parse_number(std::string_view text);
} // namespace compute_interest_command_parser

} // namespace analytics::commands
