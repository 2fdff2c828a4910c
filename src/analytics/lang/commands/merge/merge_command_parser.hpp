#pragma once

#include <string>
#include <vector>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/merge/merge_command.hpp"

namespace analytics::commands {

struct MergeCommandParser : CommandParser {
    // MERGE ON keys | PKEY keys SKEY keys, [IF c], TO table, [LOCAL], [OPEN], [WHILE c],
    // [FIRST n | NEXT n], [APPEND], [PRESORT], in this order. An element out of its place ends the
    // command.
    static Parsed<MergeCommand> parse_command(TokenStream& tokens);
    // One or more words or bracketed names.
    static Parsed<std::vector<std::string>> parse_field_list(TokenStream& tokens);
};

} // namespace analytics::commands
