#pragma once
// The logging facade: warnings that never stop a finished operation (a profile not cached, a
// catalogue row not recorded). The shipped build installs no sink, so they go nowhere unless a
// test or a tool installs one.
#include <functional>
#include <string_view>

namespace logging {

// `target` names the module that warns ("profile", "catalog", ...).
using Sink = std::function<void(std::string_view target, std::string_view message)>;

// Replaces the sink; an empty one silences every warning.
void set_sink(Sink sink);
void warn(std::string_view target, std::string_view message);

} // namespace logging
