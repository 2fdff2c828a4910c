#pragma once

#include <optional>
#include <string>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/fuzzy_join/fuzzy_join_command.hpp"

namespace analytics::commands {

// FUZZYJOIN (or FUZZY_JOIN) LEVDISTANCE DISTANCE n | DICE PERCENT p NGRAM n, PKEY field SKEY field
// FIELDS ..., [WITH ...] [IF condition] [OPEN] [FIRSTMATCH] TO name [WHILE condition] [FIRST n | NEXT n]
// [APPEND], in this order; an element out of its place ends the command.
struct FuzzyJoinCommandParser : CommandParser {
    static Parsed<FuzzyJoinCommand> parse_command(TokenStream& tokens);
    static Parsed<FieldSelection> parse_fields(TokenStream& tokens);
    static Parsed<std::optional<FieldSelection>> parse_with(TokenStream& tokens);
    static Parsed<std::string> parse_to(TokenStream& tokens);
};

} // namespace analytics::commands
