#pragma once

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/sample/sample_command.hpp"

namespace analytics::commands {

struct SampleCommandParser : CommandParser {
    // SAMPLE ON RECORD|field, the method, the monetary flags, scope clauses, FIELDS names or
    // RECORD, then scope and output clauses and MERSENNETWISTER. A word SAMPLE does not know in its
    // place ends the command.
    static Parsed<SampleCommand> parse_command(TokenStream& tokens);

    static Parsed<void> try_consume_scope(TokenStream& tokens, ParsedClauses& clauses);
    static Parsed<std::optional<std::vector<std::string>>> parse_field_spec(TokenStream& tokens);
    static Parsed<void> parse_trailing_clauses(TokenStream& tokens, ParsedClauses& clauses);
};

} // namespace analytics::commands
