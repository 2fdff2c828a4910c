/*
 * Spawns this test binary again and coordinates with it over two pipes, whose descriptor numbers
 * travel in environment variables. The constructor blocks on one pipe until the child reports; the
 * destructor closes the other pipe first and then reaps the child.
 */
#include "support/other_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

OtherProcess::OtherProcess(const std::filesystem::path& database) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) {
        return;
    }
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(release[1], F_SETFD, FD_CLOEXEC);
    const std::string env_db = "TESSRA_HOLD_DATABASE=" + database.string();
    const std::string env_fds =
        "TESSRA_HOLD_FDS=" + std::to_string(ready[1]) + "," + std::to_string(release[0]);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    // The vector holds bare pointers, so env_db and env_fds must stay alive until the spawn
    // returns.
    env.push_back(const_cast<char*>(env_db.c_str()));
    env.push_back(const_cast<char*>(env_fds.c_str()));
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ConnectionsHelper.HoldDatabaseOpen";
    char* argv[] = {self.data(), filter.data(), nullptr};
    if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
        pid_ = -1;
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    // The parent's copy of the write end is already closed, so a child that exits without writing
    // makes read return 0 and leaves ready_ false instead of blocking forever.
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

OtherProcess::~OtherProcess() {
    ::close(release_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace testing_support
