#pragma once
// Cancellation of running work by the operation id the interface chose, and the limit on how many
// command runs execute at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "db/database.hpp"

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Operations;

// Held by a running operation. Its flag turns true when the operation is asked to stop; dropping
// the guard unregisters the operation.
class OpGuard {
  public:
    OpGuard(OpGuard&& other) noexcept = default;
    OpGuard& operator=(OpGuard&& other) noexcept;
    OpGuard(const OpGuard&) = delete;
    OpGuard& operator=(const OpGuard&) = delete;
    ~OpGuard();

    const CancelFlag& flag() const { return flag_; }
    bool cancelled() const { return flag_->load(); }
    const std::optional<std::string>& id() const { return id_; }

  private:
    friend class Operations;
    struct Registry;
    OpGuard(std::optional<std::string> id, std::shared_ptr<Registry> registry, CancelFlag flag)
        : id_(std::move(id)), registry_(std::move(registry)), flag_(std::move(flag)) {}
    void release();

    std::optional<std::string> id_;
    std::shared_ptr<Registry> registry_;
    CancelFlag flag_;
};

class Operations {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long a cancel keeps its id from starting.
    static constexpr std::chrono::seconds remember_cancel{600};

    explicit Operations(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // "Cancelled" when the id was cancelled within the last 600 s. Without an id nothing is
    // registered and nothing can cancel the operation.
    Result<OpGuard> start(const std::optional<std::string>& op_id, db::InterruptHandle interrupt);
    Result<OpGuard> start(const std::optional<std::string>& op_id, const db::Connection& connection) {
        return start(op_id, connection.interrupt_handle());
    }
    // True when an operation with that id was running and has been told to stop. Every cancel is
    // remembered, so a request that arrives after its cancel still refuses to start.
    bool cancel(std::string_view op_id);

    // For tests: how many ids are registered and how many cancels are remembered.
    std::size_t running_count() const;
    std::size_t cancel_record_count() const;

  private:
    std::shared_ptr<OpGuard::Registry> registry_;
};

// A run's hold on one of the run slots; dropping it gives the slot back.
class RunSlot {
  public:
    RunSlot(RunSlot&& other) noexcept = default;
    RunSlot& operator=(RunSlot&& other) noexcept;
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;
    ~RunSlot();

  private:
    friend class RunSlots;
    struct Shared;
    explicit RunSlot(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void release();
    std::shared_ptr<Shared> shared_;
};

class RunSlots {
  public:
    static constexpr std::size_t default_slots = 2;
    static constexpr std::chrono::milliseconds wait_step{100};

    explicit RunSlots(std::size_t max);
    // The number of slots from "QUARN_PARALLEL_RUNS", read once here.
    static RunSlots from_environment();
    // A positive decimal integer (blanks around it and one leading "+" allowed) gives that many
    // slots; anything else, or no value, gives 2.
    static std::size_t parse_count(std::optional<std::string_view> value);

    // Waits for a free slot, rechecking `cancel` at least every 100 ms. `on_wait` is called once,
    // and only when the run has to wait. "Cancelled" when the flag is set before a slot is taken.
    Result<RunSlot> acquire(const std::atomic<bool>& cancel, const std::function<void()>& on_wait);

    std::size_t max() const;
    std::size_t in_use() const;

  private:
    std::shared_ptr<RunSlot::Shared> shared_;
};
