#pragma once
// The readers of the name lists and the SUBTOTAL operand that the analysis commands (SUMMARIZE,
// STRATIFY, CLASSIFY, ...) share.
#include <string>
#include <vector>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/token_stream.hpp"

namespace analytics::commands::analysis_support {

// A list of names, expressions and quoted texts; aliases are dropped.
Parsed<std::vector<std::string>> names(TokenStream& tokens);
// At SUBTOTAL: ALL, or a list as `names` reads it. Elsewhere None, nothing consumed.
Parsed<SubtotalSelection> subtotal(TokenStream& tokens);

} // namespace analytics::commands::analysis_support
