#include "db/single_run.hpp"

namespace db {

SingleRun::SingleRun(std::string busy_message) : state_(std::make_shared<State>()) {
    state_->busy_message = std::move(busy_message);
}

SingleRun::Hold::~Hold() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->handle.reset();
    }
    state_->busy.store(false);
}

Result<SingleRun::Hold> SingleRun::start(InterruptHandle handle) {
    if (state_->busy.exchange(true)) {
        return fail(state_->busy_message);
    }
    state_->cancel.store(false);
    {
        std::lock_guard lock(state_->mutex);
        state_->handle = std::move(handle);
    }
    return Hold(state_);
}

bool SingleRun::request_cancel() {
    if (!state_->busy.load()) {
        return false;
    }
    state_->cancel.store(true);
    // Interrupted under the lock, so the end of the job cannot drop the handle while it is in use.
    std::lock_guard lock(state_->mutex);
    if (state_->handle && state_->handle->valid()) {
        state_->handle->interrupt();
    }
    return true;
}

} // namespace db
