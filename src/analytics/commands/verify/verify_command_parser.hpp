#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// VERIFY is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct VerifyCommand {
    bool operator==(const VerifyCommand &) const = default;
};

struct VerifyCommandParser : UnsupportedCommandParser<VerifyCommand> {};

} // namespace analytics::commands
