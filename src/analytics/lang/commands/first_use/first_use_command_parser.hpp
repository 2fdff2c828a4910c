#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/first_use/first_use_command.hpp"

namespace analytics::commands {

struct FirstUseCommandParser : CommandParser {
    // FIRSTUSE, then in any order and each once: ON date, PKEY fields, SKEY fields, ACTIVATED date,
    // MINDAYS n, MAXDAYS n and the clauses OPEN, IF, WHILE, FIRST, NEXT, TO [LOCAL] and APPEND.
    // The first other token, or a part given again, ends the command.
    static Parsed<FirstUseCommand> parse_command(TokenStream& tokens);
    // The field names after PKEY or SKEY (`label`).
    static Parsed<std::vector<std::string>> names(TokenStream& tokens, std::string_view label);
};

} // namespace analytics::commands
