/*
 * Keeps the cancel flag in a slot per thread, so a check made on a thread without an installed
 * flag reports success.
 */
#include "analytics/run/cancel.hpp"

namespace analytics::cancel {
namespace {

thread_local Flag installed;

class FlagInterrupt final : public plan::Interrupt {
  public:
    std::expected<void, error::CommandError> check() const override { return cancel::check(); }
};

} // namespace

Flag detail::exchange(Flag flag) { return std::exchange(installed, std::move(flag)); }

std::expected<void, error::CommandError> check() {
    if (installed && installed->load()) {
        return std::unexpected(error::CommandError::general("Command cancelled"));
    }
    return {};
}

const plan::Interrupt& interrupt() {
    // One shared object is enough: it holds no state and reads the slot of whichever thread asks.
    static const FlagInterrupt flag;
    return flag;
}

} // namespace analytics::cancel
