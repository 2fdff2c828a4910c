#pragma once

#include "analytics/commands/command_parser.hpp"

namespace analytics::commands {

// SAMPLE is recognised by dispatch; its grammar arrives with its command family, and until then it
// is answered as not supported.
struct SampleCommand {
    bool operator==(const SampleCommand &) const = default;
};

struct SampleCommandParser : UnsupportedCommandParser<SampleCommand> {};

} // namespace analytics::commands
