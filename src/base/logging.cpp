/*
 * Passes warnings to one process-wide sink. The mutex stays held during the call, so a sink must
 * not itself warn or replace the sink.
 */
#include "base/logging.hpp"

#include <mutex>

namespace logging {

namespace {

std::mutex sink_mutex;
Sink current_sink;

} // namespace

void set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex);
    current_sink = std::move(sink);
}

void warn(std::string_view target, std::string_view message) {
    std::lock_guard lock(sink_mutex);
    if (current_sink) {
        current_sink(target, message);
    }
}

} // namespace logging
