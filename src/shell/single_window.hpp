#pragma once
// One window per data folder. The copy that holds the data folder listens on a local socket named
// after the folder; a second copy started on the same folder asks it to bring its window to the
// front and ends. Both ends only talk to processes of the same user.
#include <filesystem>
#include <memory>

#include <gtk/gtk.h>

namespace shell {

class WindowPresenter {
  public:
    // Listens until destroyed; presents `window` on the main loop for every request. None when the
    // socket cannot be opened (a second copy then ends with a message instead).
    static std::unique_ptr<WindowPresenter> listen(const std::filesystem::path& data_dir, GtkWindow* window);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

  private:
    WindowPresenter(int fd, GtkWindow* window);
    static gboolean on_request(gint fd, GIOCondition condition, gpointer self);
    int fd_ = -1;
    guint source_ = 0;
    GtkWindow* window_ = nullptr;
};

// Asks the copy that runs on `data_dir` to bring its window to the front; true once it confirmed.
bool present_running_window(const std::filesystem::path& data_dir);

} // namespace shell
