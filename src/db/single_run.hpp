#pragma once
// One long job at a time across the process (the file import, the export), with its cancellation.
// The slot is held by a value that frees it when destroyed, so a job that returns early, fails or
// throws never leaves the slot taken.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "db/database.hpp"

namespace db {

class SingleRun {
    struct State {
        std::string busy_message;
        std::atomic<bool> busy{false};
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        std::optional<InterruptHandle> handle;
    };

  public:
    // `busy_message` is the refusal while another job holds the slot.
    explicit SingleRun(std::string busy_message);

    // The slot while it lives. Copies of a SingleRun share one slot.
    class Hold {
      public:
        Hold(Hold&& other) noexcept : state_(std::move(other.state_)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

      private:
        friend class SingleRun;
        explicit Hold(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Takes the slot, clears the cancel flag and keeps the handle of the job's statement for
    // request_cancel; refused with the busy message while the slot is held.
    Result<Hold> start(InterruptHandle handle);
    // True when a job was running: its cancel flag is set and its statement interrupted.
    bool request_cancel();
    bool busy() const { return state_->busy.load(); }
    // The flag the job reads; set by request_cancel, cleared by the next start.
    const std::atomic<bool>& cancel_flag() const { return state_->cancel; }

  private:
    std::shared_ptr<State> state_;
};

} // namespace db
