#pragma once

#include <string>
#include <vector>

#include "analytics/lang/commands/cluster/cluster_command.hpp"
#include "analytics/lang/commands/command_parser.hpp"

namespace analytics::commands {

struct ClusterCommandParser : CommandParser {
    // CLUSTER ON keys, then KVALUE, ITERATIONS, INITIALIZATIONS (all three required), SEED,
    // NOCENTER or NOSCALE, OTHER and the scope, TO and OPEN clauses in any order.
    static Parsed<ClusterCommand> parse_command(TokenStream& tokens);
    // Quoted texts and words, as long as they follow; at least one.
    static Parsed<std::vector<std::string>> names(TokenStream& tokens);
};

} // namespace analytics::commands
