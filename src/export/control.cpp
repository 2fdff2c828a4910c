/*
 * Sets the cancel flag before interrupting the statement, and answers false when nothing is
 * running.
 */
#include "export/control.hpp"

namespace export_ {

bool ExportControl::request_cancel() {
    if (!state_->busy.load()) {
        return false;
    }
    state_->cancel.store(true);
    std::lock_guard lock(state_->mutex);
    if (state_->handle) {
        state_->handle->interrupt();
    }
    return true;
}

} // namespace export_
