#pragma once
// A command run's cancel flag, seen from anywhere inside the run without passing it down: the
// request handler installs the flag for the thread that executes the run, and the executor checks
// it between statements and steps, and hands the steps' own work an interrupt that checks it.
#include <atomic>
#include <expected>
#include <memory>
#include <utility>

#include "analytics/lang/error.hpp"
#include "analytics/plan/interrupt.hpp"

namespace analytics::cancel {

using Flag = std::shared_ptr<std::atomic<bool>>;

namespace detail {
// Puts `flag` into the calling thread's slot and answers what the slot held before.
Flag exchange(Flag flag);
} // namespace detail

// Runs `work` on this thread with `flag` installed, and puts back what was installed before when
// `work` returns or unwinds.
template <class Work> decltype(auto) with_flag(Flag flag, Work&& work) {
    struct Reset {
        Flag previous;
        ~Reset() { detail::exchange(std::move(previous)); }
    } reset{detail::exchange(std::move(flag))};
    return std::forward<Work>(work)();
}

// "Command cancelled" (without a place) when the installed flag is set; success when it is not,
// or when no flag is installed on this thread.
std::expected<void, error::CommandError> check();

// The interrupt that plan steps receive: it answers `check()` on the thread that asks.
const plan::Interrupt& interrupt();

} // namespace analytics::cancel
