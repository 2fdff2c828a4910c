/*
 * Collects callbacks under a mutex and runs them in batches from a GLib idle source. The post that
 * finds scheduled_ false adds the source; later ones just append until drain resets it.
 */
#include "shell/main_queue.hpp"

#include <glib.h>

namespace shell {

std::shared_ptr<MainQueue> MainQueue::create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

void MainQueue::post(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (!schedule) {
        return;
    }
    // One idle source drains everything queued so far; the source keeps the queue alive.
    auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
}

void MainQueue::drain() {
    // Work runs from a local batch with the mutex released, so it may call post itself; such work
    // lands in the next batch.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        scheduled_ = false;
    }
    for (auto& work : batch) {
        work();
    }
}

} // namespace shell
