/*
 * Each thread holds one cancellation flag: exchange swaps a new one in and returns the previous
 * one, and check reports an error once the installed flag is raised.
 */
#include "analytics/plan/cancel.hpp"

namespace analytics::cancel {
namespace {

thread_local Flag installed;

} // namespace

Flag detail::exchange(Flag flag) { return std::exchange(installed, std::move(flag)); }

std::expected<void, error::CommandError> check() {
    if (installed && installed->load()) {
        return std::unexpected(error::CommandError::general("Command cancelled"));
    }
    return {};
}

} // namespace analytics::cancel
