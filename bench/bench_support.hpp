#pragma once
// What the benchmarks share: failing loudly, opening databases, the row count from the command line
// or TESSRA_BENCH_ROWS, and running one side in a child process so its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"

namespace bench {

namespace fs = std::filesystem;

[[noreturn]] inline void die(const std::string& what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message.c_str());
    std::exit(1);
}

// A python program in a child process that loads its data once, says "ready", and then answers one
// line for each request line; the benchmarks' peers speak this way.
class PythonPeer {
  public:
    PythonPeer(const fs::path& script, const fs::path& data, std::string name) : name_(std::move(name)) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            die("pipe", Error{"failed"});
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/python3", "python3", script.c_str(), data.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        if (read_line() != "ready") {
            die(name_, Error{"did not start (is python3 with pandas installed?)"});
        }
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    ~PythonPeer() {
        std::fclose(to_);
        std::fclose(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // The answer to one request.
    std::string ask(const std::string& request) {
        std::fprintf(to_, "%s\n", request.c_str());
        std::fflush(to_);
        return read_line();
    }

    // The seconds of one run and the count it found, answered to "go" as "<seconds> <count>".
    std::pair<double, std::uint64_t> seconds_and_count() {
        const std::string reply = ask("go");
        double seconds = 0;
        unsigned long long count = 0;
        if (std::sscanf(reply.c_str(), "%lf %llu", &seconds, &count) != 2) {
            die(name_, Error{"unexpected reply: " + reply});
        }
        return {seconds, count};
    }

  private:
    std::string read_line() {
        std::string line;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, from_)) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') {
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                    line.pop_back();
                }
                return line;
            }
        }
        die(name_, Error{"ended early"});
    }

    std::string name_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

template <class T> T must(Result<T> r, const std::string& what) {
    if (!r) {
        die(what, r.error());
    }
    return std::move(*r);
}

inline void must(Result<> r, const std::string& what) {
    if (!r) {
        die(what, r.error());
    }
}

inline db::Connection open(const fs::path& path) {
    auto database = must(db::Database::open(path.string()), "open " + path.string());
    return must(database->connect(), "connect");
}

inline std::uint64_t rows_arg(int argc, char** argv, std::uint64_t fallback) {
    if (argc > 1) {
        return std::strtoull(argv[1], nullptr, 10);
    }
    if (const char* env = std::getenv("TESSRA_BENCH_ROWS")) {
        return std::strtoull(env, nullptr, 10);
    }
    return fallback;
}

struct Run {
    double seconds = 0; // of the timed part only
    long peak_kb = 0;   // the child's peak resident memory
};

// Runs `body` in a child; `body` answers the seconds of the part it times.
template <class F> Run in_child(F body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(stdout); // or the child prints what the parent has buffered once more
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const double seconds = body();
        std::fflush(stdout);
        if (write(pipe_fds[1], &seconds, sizeof seconds) != sizeof seconds) {
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    close(pipe_fds[1]);
    Run run;
    if (read(pipe_fds[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) {
        run.seconds = -1;
    }
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.seconds < 0) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    run.peak_kb = usage.ru_maxrss;
    return run;
}

template <class F> double timed(F body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of the repeats: the machine's other work only ever adds time.
inline double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The "key=value" words of one line, as the python peers print their answers.
inline std::map<std::string, std::string> key_values(const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (const auto eq = word.find('='); eq != std::string::npos) {
            out[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return out;
}

// A scratch directory removed at the end of the run.
struct ScratchDir {
    explicit ScratchDir(const std::string& name)
        : path(fs::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

} // namespace bench
