/*
 * Lets one thread stop work that another is running, and limits how many runs execute together.
 * Starting an operation yields a guard whose flag the work can poll; a cancel finds the entry by
 * id, sets that flag and interrupts the database handle. Separately, a run acquires a slot,
 * sleeping on a condition variable while it watches a cancel flag. Guards and slots share
 * ownership of the mutex-protected state behind them and give back their entry or slot when
 * dropped.
 */
#include "ipc/operations.hpp"

#include <charconv>
#include <cstdlib>

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// Spelled out rather than taken from isspace, which depends on the locale and is undefined for
// negative char values.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

struct OpGuard::Registry {
    struct Running {
        db::InterruptHandle interrupt;
        CancelFlag flag;
    };

    Operations::Clock clock;
    mutable std::mutex mutex;
    std::map<std::string, Running, std::less<>> running;
    // Maps an id to the time of its latest cancel, whether or not anything was running then.
    std::map<std::string, TimePoint, std::less<>> cancelled;

    // Called with the mutex held. Records whose age is 600 s or more are dropped; a clock that
    // went backwards counts as no age.
    void prune(TimePoint now) {
        for (auto it = cancelled.begin(); it != cancelled.end();) {
            // With now at 700 s, a record from 100 s has age 600 and goes; one from 101 s has age
            // 599 and stays.
            const auto age = now > it->second ? now - it->second : TimePoint::duration::zero();
            if (age >= Operations::remember_cancel) {
                it = cancelled.erase(it);
            } else {
                ++it;
            }
        }
    }
};

OpGuard& OpGuard::operator=(OpGuard&& other) noexcept {
    if (this != &other) {
        // Our own registration must end first; overwriting the members would lose the id needed to
        // remove it.
        release();
        id_ = std::move(other.id_);
        registry_ = std::move(other.registry_);
        flag_ = std::move(other.flag_);
    }
    return *this;
}

OpGuard::~OpGuard() { release(); }

void OpGuard::release() {
    // A moved-from guard has a null registry, so its destructor does nothing even though its id
    // may still be engaged.
    if (!id_ || !registry_) {
        return;
    }
    std::lock_guard lock(registry_->mutex);
    // A later start under the same id replaced our entry; that entry is not ours to remove.
    const auto it = registry_->running.find(*id_);
    // Compares pointers, not values: each start allocates its own flag, which therefore identifies
    // the entry.
    if (it != registry_->running.end() && it->second.flag == flag_) {
        registry_->running.erase(it);
    }
    registry_.reset();
}

Operations::Operations(Clock clock) : registry_(std::make_shared<OpGuard::Registry>()) {
    registry_->clock = std::move(clock);
}

Result<OpGuard> Operations::start(const std::optional<std::string>& op_id, db::InterruptHandle interrupt) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Even an unregistered guard gets a real flag, because cancelled() dereferences it unchecked.
    if (!op_id) {
        return OpGuard(std::nullopt, nullptr, std::move(flag));
    }
    // One lock covers both the check and the registration, so a concurrent cancel either leaves
    // its record first or finds the running entry; it cannot fall between them.
    std::lock_guard lock(registry_->mutex);
    registry_->prune(registry_->clock());
    if (registry_->cancelled.contains(*op_id)) {
        return fail("Cancelled");
    }
    // A duplicate id takes over the entry, and later cancels reach the newer operation.
    registry_->running.insert_or_assign(*op_id, OpGuard::Registry::Running{std::move(interrupt), flag});
    return OpGuard(op_id, registry_, std::move(flag));
}

bool Operations::cancel(std::string_view op_id) {
    std::lock_guard lock(registry_->mutex);
    const auto now = registry_->clock();
    // Pruning here as well keeps the records bounded when cancels arrive but nothing starts.
    registry_->prune(now);
    // Recorded even if the id is running, so it cannot start again for 600 s; a repeated cancel
    // restarts that period.
    registry_->cancelled.insert_or_assign(std::string(op_id), now);
    const auto it = registry_->running.find(op_id);
    if (it == registry_->running.end()) {
        return false;
    }
    // Set before the interrupt, so work whose query breaks off already finds the flag true.
    it->second.flag->exchange(true);
    if (it->second.interrupt.valid()) {
        it->second.interrupt.cancel();
    }
    return true;
}

std::size_t Operations::running_count() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->running.size();
}

// Does not prune, so expired records count until the next start with an id or the next cancel.
std::size_t Operations::cancel_record_count() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->cancelled.size();
}

struct RunSlot::Shared {
    std::size_t max = RunSlots::default_slots;
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t in_use = 0;
};

RunSlot& RunSlot::operator=(RunSlot&& other) noexcept {
    if (this != &other) {
        release();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

RunSlot::~RunSlot() { release(); }

// The lock ends before the notify, so the woken waiter can take the mutex at once, and the shared
// state, which contains that mutex, is let go last.
void RunSlot::release() {
    if (!shared_) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        --shared_->in_use;
    }
    shared_->freed.notify_one();
    shared_.reset();
}

RunSlots::RunSlots(std::size_t max) : shared_(std::make_shared<RunSlot::Shared>()) {
    // Zero slots would make every acquire wait until cancelled.
    shared_->max = max == 0 ? 1 : max;
}

RunSlots RunSlots::from_environment() {
    const char* value = std::getenv("QUARN_PARALLEL_RUNS");
    return RunSlots(parse_count(value ? std::optional<std::string_view>(value) : std::nullopt));
}

// " +4 " is trimmed to "4" and gives 4; "0", "-1", "++3" and "4x" give 2.
std::size_t RunSlots::parse_count(std::optional<std::string_view> value) {
    if (!value) {
        return default_slots;
    }
    std::string_view s = *value;
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9') {
        return default_slots;
    }
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // A number too large for 64 bits sets ec and also gives the default; the end check rejects
    // trailing text.
    if (ec != std::errc() || end != s.data() + s.size() || n == 0) {
        return default_slots;
    }
    return n > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(n);
}

Result<RunSlot> RunSlots::acquire(const std::atomic<bool>& cancel, const std::function<void()>& on_wait) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->in_use >= shared_->max) {
        // Told outside the lock: the callback sends an event, and nothing that reaches out of this
        // object runs under its mutex.
        lock.unlock();
        if (on_wait) {
            on_wait();
        }
        lock.lock();
        // Tested again before sleeping, since a slot may have come free during the callback.
        while (shared_->in_use >= shared_->max) {
            if (cancel.load()) {
                return fail("Cancelled");
            }
            // A cancel does not signal this condition variable, so the time limit is what gets the
            // flag noticed.
            shared_->freed.wait_for(lock, wait_step);
        }
    }
    if (cancel.load()) {
        // A waiter woken for this slot must not swallow it.
        lock.unlock();
        shared_->freed.notify_one();
        return fail("Cancelled");
    }
    ++shared_->in_use;
    return RunSlot(shared_);
}

// Needs no lock: max is written only in the constructor.
std::size_t RunSlots::max() const { return shared_->max; }

std::size_t RunSlots::in_use() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->in_use;
}
