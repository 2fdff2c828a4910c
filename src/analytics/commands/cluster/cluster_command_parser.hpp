#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// CLUSTER is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct ClusterCommand {
    bool operator==(const ClusterCommand &) const = default;
};

struct ClusterCommandParser : UnsupportedCommandParser<ClusterCommand> {};

} // namespace analytics::commands
