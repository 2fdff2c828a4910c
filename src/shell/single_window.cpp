/*
 * Gives each data folder one listening socket and lets a later copy raise the window of the first.
 * Both sides derive the same abstract address from the folder through address_of.
 * WindowPresenter::listen binds it and watches it from the main loop; present_running_window
 * connects, waits for one confirmation byte and reports whether it came. Each end checks the
 * other's user id before it acts.
 */
#include "shell/single_window.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/config.hpp"

namespace shell {
namespace {

constexpr char confirmation = '!';
constexpr int answer_timeout_ms = 2000;

// An abstract socket name: it needs no file, so it never outlives the process or runs into the
// length limit of socket paths. The folder's path is hashed into it (FNV-1a) so that copies on
// different data folders stay apart.
sockaddr_un address_of(const std::filesystem::path& data_dir, socklen_t& length) {
    std::error_code ec;
    // Resolves symlinks and dot segments, so two spellings of one folder hash alike; on failure
    // the path is used as given.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, ec);
    const std::string key = (ec ? data_dir : canonical).string();
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : key) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[96];
    const int n =
        std::snprintf(name, sizeof name, "%s/window-%016llx", std::string(config::identifier).c_str(),
                      static_cast<unsigned long long>(hash));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace.
    std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(n));
    // Abstract names are compared over their full length, so the length covers the family field,
    // the leading NUL and the n name bytes, not the zero padding behind them.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
    return address;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

std::unique_ptr<WindowPresenter> WindowPresenter::listen(const std::filesystem::path& data_dir,
                                                         GtkWindow* window) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    socklen_t length = 0;
    const sockaddr_un address = address_of(data_dir, length);
    // bind fails while another process holds the name, so at most one copy listens per folder.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WindowPresenter>(new WindowPresenter(fd, window));
}

WindowPresenter::WindowPresenter(int fd, GtkWindow* window) : fd_(fd), window_(window) {
    source_ = g_unix_fd_add(fd_, G_IO_IN, &WindowPresenter::on_request, this);
}

WindowPresenter::~WindowPresenter() {
    // The source goes first so that the loop does not poll a closed descriptor.
    if (source_ != 0) {
        g_source_remove(source_);
    }
    ::close(fd_);
}

// A connection is the whole request; the answer tells the second copy that the window came up.
gboolean WindowPresenter::on_request(gint fd, GIOCondition, gpointer self) {
    auto* presenter = static_cast<WindowPresenter*>(self);
    // The listening socket is non-blocking, so this takes waiting connections until accept4 fails,
    // as it does when none is left.
    for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            break;
        }
        if (same_user(client)) {
            gtk_window_present(presenter->window_);
            (void)!::send(client, &confirmation, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(client);
    }
    return G_SOURCE_CONTINUE;
}

bool present_running_window(const std::filesystem::path& data_dir) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    socklen_t length = 0;
    const sockaddr_un address = address_of(data_dir, length);
    bool presented = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && same_user(fd)) {
        pollfd ready{fd, POLLIN, 0};
        char answer = 0;
        // poll also wakes when the peer closes without answering; recv then returns 0 and the
        // result stays false.
        presented = ::poll(&ready, 1, answer_timeout_ms) == 1 && ::recv(fd, &answer, 1, 0) == 1 &&
                    answer == confirmation;
    }
    ::close(fd);
    return presented;
}

} // namespace shell
