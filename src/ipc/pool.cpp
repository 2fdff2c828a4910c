#include "ipc/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace commands {

struct WorkerPool::State {
    std::size_t min_threads;
    std::size_t max_threads;
    std::chrono::milliseconds keep_alive;

    mutable std::mutex mutex;
    std::condition_variable work;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

// A thread's life: take tasks until told to stop with nothing left, or until it has idled past the
// keep-alive while more than the minimum run. Threads are detached and own a share of the state,
// so the pool's owner never waits on a running body.
void worker(std::shared_ptr<WorkerPool::State> s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        if (s->queue.empty()) {
            if (s->stopping) {
                break;
            }
            ++s->idle;
            const bool woke =
                s->work.wait_for(lock, s->keep_alive, [&] { return !s->queue.empty() || s->stopping; });
            --s->idle;
            if (!woke && s->threads > s->min_threads) {
                break;
            }
            continue;
        }
        auto task = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        task();
        task = nullptr; // release what the task captured before taking the lock again
        lock.lock();
    }
    --s->threads;
}

} // namespace

WorkerPool::WorkerPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : state_(std::make_shared<State>()) {
    state_->min_threads = min_threads;
    state_->max_threads = max_threads < 1 ? 1 : max_threads;
    state_->keep_alive = keep_alive;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->work.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
    bool spawn = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(task));
        // Every idle thread may already be claimed by an earlier task of the queue.
        if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
            ++state_->threads;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread(worker, state_).detach();
    } else {
        state_->work.notify_one();
    }
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::unique_ptr<WorkerPool> make_runtime_pool() {
    const std::size_t cores = std::thread::hardware_concurrency();
    const std::size_t n = cores == 0 ? 2 : (cores > 4 ? 4 : cores);
    return std::make_unique<WorkerPool>(n, n, std::chrono::seconds(10));
}

std::unique_ptr<WorkerPool> make_blocking_pool() {
    return std::make_unique<WorkerPool>(0, 512, std::chrono::seconds(10));
}

} // namespace commands
