#pragma once
// Hands work from any thread to the GTK main thread, strictly in the order it was posted.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
  public:
    static std::shared_ptr<MainQueue> create();

    // Safe from any thread; `work` runs on the main loop after everything posted before it.
    void post(std::function<void()> work);

  private:
    MainQueue() = default;
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};

} // namespace shell
