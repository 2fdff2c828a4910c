#pragma once
// The worker threads of the command layer. The runtime pool is small and runs the handlers that
// answer from memory. The blocking pool runs the commands that touch files and databases, handler and
// body on one thread; it starts another thread whenever every thread is busy, so a command run that
// waits for a run slot never keeps other commands from starting.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace commands {

class WorkerPool {
  public:
    // `keep_alive`: how long a thread beyond `min_threads` waits for work before it ends.
    WorkerPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds keep_alive);
    // Tasks already posted still run; the threads end once the queue is empty. Does not wait.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);
    std::size_t threads() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// A handful of threads for handlers.
std::unique_ptr<WorkerPool> make_runtime_pool();
// Up to 512 threads for bodies; idle ones end after 10 s.
std::unique_ptr<WorkerPool> make_blocking_pool();

} // namespace commands
