#pragma once
// The one export that may run at a time in the whole application, with its cancellation.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "db/database.hpp"
#include "base/error.hpp"

namespace export_ {

class ExportControl {
  public:
    ExportControl() : state_(std::make_shared<State>()) {}

    // Runs `operation(cancel_flag)` unless another export is running. Copies of the control share
    // one slot, so the cancel command reaches the export through its own copy.
    template <class Operation>
    auto run(db::InterruptHandle handle, Operation&& operation)
        -> std::invoke_result_t<Operation, const std::atomic<bool>&> {
        if (state_->busy.exchange(true)) {
            return fail("Another export is already running");
        }
        state_->cancel.store(false);
        {
            std::lock_guard lock(state_->mutex);
            state_->handle = std::move(handle);
        }
        // The slot must come free even when the operation throws.
        struct Release {
            State& state;
            ~Release() {
                {
                    std::lock_guard lock(state.mutex);
                    state.handle.reset();
                }
                state.busy.store(false);
            }
        } release{*state_};
        return std::forward<Operation>(operation)(static_cast<const std::atomic<bool>&>(state_->cancel));
    }

    // True when an export was running: its flag is set and its statement interrupted.
    bool request_cancel();

    bool busy() const { return state_->busy.load(); }

  private:
    struct State {
        std::atomic<bool> busy{false};
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        std::optional<db::InterruptHandle> handle;
    };
    std::shared_ptr<State> state_;
};

} // namespace export_
