#pragma once

#include <optional>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/join/join_command.hpp"

namespace analytics::commands {

struct JoinCommandParser : CommandParser {
    // JOIN PKEY keys FIELDS fields SKEY keys [WITH fields] [join type] [MANY], then the generic
    // clauses in any order. The first other token ends the command.
    static Parsed<JoinCommand> parse_command(TokenStream& tokens);
    // ALL, or one or more names (words, bracketed names or quoted texts); commas end the list.
    static Parsed<FieldSelection> parse_field_selection(TokenStream& tokens);
    static Parsed<std::optional<FieldSelection>> parse_with(TokenStream& tokens);
    static JoinType parse_join_type(TokenStream& tokens);
};

} // namespace analytics::commands
