#pragma once
// The one export that may run at a time in the whole application, with its cancellation.
#include <atomic>
#include <type_traits>

#include "base/error.hpp"
#include "db/database.hpp"
#include "db/single_run.hpp"

namespace export_ {

class ExportControl {
  public:
    // Runs `operation(cancel_flag)` unless another export is running. Copies of the control share
    // one slot, so the cancel command reaches the export through its own copy.
    template <class Operation>
    auto run(db::InterruptHandle handle, Operation&& operation)
        -> std::invoke_result_t<Operation, const std::atomic<bool>&> {
        // The slot is held until the operation returns.
        auto slot = TRY(run_.start(std::move(handle)));
        return std::forward<Operation>(operation)(run_.cancel_flag());
    }

    // True when an export was running: its flag is set and its statement interrupted.
    bool request_cancel() { return run_.request_cancel(); }

    bool busy() const { return run_.busy(); }

  private:
    db::SingleRun run_{"Another export is already running"};
};

} // namespace export_
