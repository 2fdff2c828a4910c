#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/commands/fuzzy_dup/fuzzy_dup_command.hpp"

namespace analytics::commands {

// FUZZYDUP (or FUZZY_DUP) ON field [OTHER words] LEVDISTANCE n [DIFFPCT n] [RESULTSIZE n] [EXACT]
// [IF condition] TO name [LOCAL] [OPEN], in this order; a clause out of its place ends the command.
struct FuzzyDupCommandParser : CommandParser {
    static Parsed<FuzzyDupCommand> parse_command(TokenStream& tokens);
    static Parsed<std::optional<std::uint8_t>> parse_diff_pct(TokenStream& tokens);
    static Parsed<std::optional<std::uint16_t>> parse_result_size(TokenStream& tokens);
    static Parsed<std::optional<dsl::Expr>> parse_if_only(TokenStream& tokens);
    static Parsed<std::string> parse_to(TokenStream& tokens);
};

} // namespace analytics::commands
