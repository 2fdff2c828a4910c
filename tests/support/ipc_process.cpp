/*
 * Drives the tessra-ipc program as a child process over pipes, one JSON object per line. Requests
 * are written to its standard input with a growing id; one thread reads its output and sorts lines
 * into events and replies, another collects its error text. Callers wait on a condition variable
 * until the reply with their id arrives or the output ends. The mutex guards what the two threads
 * share with the callers. Closing the input is the signal for the child to end, after which it is
 * reaped and the threads are joined.
 */
#include "support/ipc_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testing_support {

std::string IpcReply::error() const {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_object() && value.contains("message") && value["message"].is_string()) {
        return value["message"].get<std::string>();
    }
    return value.dump();
}

IpcProcess::IpcProcess(const std::filesystem::path& data_home,
                       std::vector<std::pair<std::string, std::string>> env, std::string binary) {
    // A driver that has already ended (a failed setup, say) must turn a later write into EPIPE, not
    // a SIGPIPE that kills the whole test binary.
    signal(SIGPIPE, SIG_IGN);
    env.emplace_back("XDG_DATA_HOME", data_home.string());
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) {
            // The "=" makes the whole name match, so overriding HOME does not also drop a variable
            // such as HOMEPAGE.
            replaced = replaced || entry.starts_with(name + "=");
        }
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    // These pointers reach into the strings of entries, so that list must be complete by now and
    // stay untouched until the spawn.
    std::vector<char*> envp;
    for (auto& e : entries) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the parent's ends. If it held the write end of
    // its own input, it would never see that input end. The copies made by dup2 onto 0, 1 and 2 do
    // not carry the flag and stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char* argv[] = {binary.data(), nullptr};
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; while it held a write end, the reader threads would
    // never see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
    }
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    reader_ = std::thread([this] { read_output(); });
    err_reader_ = std::thread([this] { read_errors(); });
}

IpcProcess::~IpcProcess() {
    // A set status means finish has already reaped the child; waiting for that process id again
    // would be wrong.
    if (!status_) {
        if (in_fd_ >= 0) {
            close(in_fd_);
            in_fd_ = -1;
        }
        int status = 0;
        // Give the driver its normal end; a stuck one is stopped.
        for (int i = 0; i < 600; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // The threads read from these descriptors, so they are joined before the descriptors are
    // closed.
    if (reader_.joinable()) {
        reader_.join();
    }
    if (err_reader_.joinable()) {
        err_reader_.join();
    }
    close(out_fd_);
    close(err_fd_);
}

std::uint64_t IpcProcess::send(const std::string& cmd, const nlohmann::ordered_json& args) {
    const std::uint64_t id = next_id_++;
    nlohmann::ordered_json request;
    request["id"] = id;
    request["cmd"] = cmd;
    request["args"] = args;
    send_line(request.dump());
    return id;
}

void IpcProcess::send_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    // A pipe may accept only part of a long line, so the loop goes on from the first unwritten
    // byte.
    while (done < text.size()) {
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EPIPE) {
            return; // the driver has ended; whatever it answered is in its output
        }
        if (n <= 0) {
            ADD_FAILURE() << "cannot write to tessra-ipc";
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

IpcReply IpcProcess::wait(std::uint64_t id, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // The end of the output also ends the wait, so a child that died fails the test at once and
    // not after the full timeout. The second lookup tells a real reply from that case.
    const bool got = arrived_.wait_for(lock, timeout, [&] { return replies_.contains(id) || closed_; }) &&
                     replies_.contains(id);
    if (!got) {
        ADD_FAILURE() << "no reply to request " << id;
        return IpcReply{false, "no reply", {}, ""};
    }
    IpcReply reply = std::move(replies_[id]);
    // A reply is handed out once; waiting for the same id again would fail.
    replies_.erase(id);
    return reply;
}

IpcReply IpcProcess::call(const std::string& cmd, const nlohmann::ordered_json& args) {
    return wait(send(cmd, args));
}

std::vector<IpcEvent> IpcProcess::events() const {
    std::lock_guard lock(mutex_);
    return all_events_;
}

std::vector<std::string> IpcProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int IpcProcess::finish(std::chrono::seconds timeout) {
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "tessra-ipc did not end";
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Recorded so that the destructor does not signal or wait for the child again.
    status_ = status;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (err_reader_.joinable()) {
        err_reader_.join();
    }
    // Follows the shell's convention for a child killed by a signal: SIGKILL is 9, so it gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string IpcProcess::error_output() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

void IpcProcess::read_output() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // One read may hold several lines or end inside one. With "a\nb\nc" in the buffer, a and b
        // are handled and c stays for the next read.
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = buffer.substr(start, nl - start);
            // With exceptions off, text that is not JSON gives a discarded value, which is no
            // object; the line is still kept in lines_.
            auto j = nlohmann::ordered_json::parse(line, nullptr, false);
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            if (j.is_object() && j.contains("event")) {
                IpcEvent e{j["event"].get<std::string>(), j["payload"]};
                pending_events_.push_back(e);
                all_events_.push_back(std::move(e));
            } else if (j.is_object() && j.contains("id") && j["id"].is_number_unsigned()) {
                IpcReply reply;
                reply.ok = j.value("ok", false);
                reply.value = reply.ok ? j["value"] : j["error"];
                // A reply takes the events that arrived since the one before it, and the list then
                // starts empty for the next.
                reply.events = std::move(pending_events_);
                reply.line = std::move(line);
                pending_events_.clear();
                replies_[j["id"].get<std::uint64_t>()] = std::move(reply);
                arrived_.notify_all();
            }
        }
        buffer.erase(0, start);
    }
    // Wakes callers whose reply can no longer come.
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
}

void IpcProcess::read_errors() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(err_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        errors_.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace testing_support
