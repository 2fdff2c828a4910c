#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// LOCATE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct LocateCommand {
    bool operator==(const LocateCommand &) const = default;
};

struct LocateCommandParser : UnsupportedCommandParser<LocateCommand> {};

} // namespace analytics::commands
