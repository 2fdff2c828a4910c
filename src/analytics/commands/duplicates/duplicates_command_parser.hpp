#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// DUPLICATES is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct DuplicatesCommand {
    bool operator==(const DuplicatesCommand &) const = default;
};

struct DuplicatesCommandParser : UnsupportedCommandParser<DuplicatesCommand> {};

} // namespace analytics::commands
