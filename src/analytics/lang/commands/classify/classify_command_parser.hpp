#pragma once

#include <string>

#include "analytics/lang/commands/classify/classify_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct ClassifyCommandParser : CommandParser {
    // CLASSIFY [ON] subject, then INTERVALS n and the clauses of `parse_clause` in any order, each
    // at most once.
    static Parsed<ClassifyCommand> parse_command(TokenStream& tokens);

    // The clauses CLASSIFY and STRATIFY share: STATISTICS, SUPPRESS, SUBTOTAL (items), KEY (a field
    // or expression), OPEN, APPEND, IF, WHILE, FIRST, NEXT, TO and LOCAL. Reads the clause at the
    // cursor into `clauses` and answers true, or answers false and consumes nothing when the token
    // is none of them.
    static Parsed<bool> parse_clause(TokenStream& tokens, ParsedClauses& clauses);

    // The command keyword, an optional ON and the field or expression after it, by its name.
    static Parsed<std::string> parse_subject(TokenStream& tokens, token::Kind keyword);
};

} // namespace analytics::commands
