/*
 * Finds, fetches and installs a newer release over https. check reads the manifest and returns a
 * release only if its version compares higher than the current one. download streams the package
 * into a temporary file while write_chunk hashes the same bytes, then verifies the signature
 * against that hash before it hands out the path. install expects that path and renames it over
 * the executable; it checks no signature itself, so download has to come first.
 */
#include "shell/updater/client.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "shell/updater/minisign.hpp"

namespace shell::updater {
namespace {

constexpr size_t manifest_limit = 1 << 20;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
    CURL* handle = curl_easy_init();
    ~Easy() {
        if (handle) {
            curl_easy_cleanup(handle);
        }
    }
};

void secure_defaults(CURL* c, const Settings& settings, const std::string& url) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // HTTP errors of 400 and above fail the transfer, so an error page is not taken for a manifest
    // or package.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // Give up on a stalled transfer rather than hang the update forever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quarn-desktop updater");
    if (!settings.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    }
}

// curl may leave the buffer empty, in which case the code's generic text is used; callers set it
// to "" first.
std::string curl_failure(CURLcode code, const char* detail) {
    return *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
}

Result<std::string> fetch_text(const Settings& settings, const std::string& url) {
    global_init();
    Easy easy;
    if (!easy.handle) {
        return fail("Could not start a download");
    }
    std::string body;
    char error[CURL_ERROR_SIZE] = "";
    secure_defaults(easy.handle, settings, url);
    curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        easy.handle, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* out) -> size_t {
            auto* s = static_cast<std::string*>(out);
            // Returning less than n makes curl abort. With 1,048,000 bytes held, a chunk of 1,000
            // would pass the limit of 1,048,576 and is refused.
            if (s->size() + n > manifest_limit) {
                return 0;
            }
            s->append(p, n);
            return n;
        });
    CURLcode rc = curl_easy_perform(easy.handle);
    if (rc != CURLE_OK) {
        return fail("Could not fetch the release manifest: " + curl_failure(rc, error));
    }
    return body;
}

struct Sink {
    int fd = -1;
    minisign::Hasher hasher;
    const ProgressFn* progress = nullptr;
    CURL* handle = nullptr;
    bool started = false;
    int write_errno = 0;

    // Called from the first chunk, because the length is known only once the headers are in; a
    // length of -1 means it is unknown.
    void start() {
        if (started) {
            return;
        }
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*progress)(Started{length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                        : std::nullopt});
    }
};

size_t write_chunk(char* data, size_t, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->start();
    size_t done = 0;
    // write may take part of a chunk: if 10,000 of 16,384 bytes go through, the next round writes
    // the other 6,384.
    while (done < n) {
        ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            sink->write_errno = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    sink->hasher.update({reinterpret_cast<const std::uint8_t*>(data), n});
    (*sink->progress)(Chunk{n});
    return n;
}

// Deletes the file when download returns, unless keep was set; the descriptor is closed either
// way.
struct TempFile {
    std::string path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!keep && !path.empty()) {
            ::unlink(path.c_str());
        }
    }
};

} // namespace

Result<std::optional<Release>> check(const Settings& settings) {
    if (!is_https(settings.endpoint)) {
        return fail("The update endpoint must use https: " + settings.endpoint);
    }
    auto body = TRY(fetch_text(settings, settings.endpoint));
    auto release = TRY(parse_manifest(body));
    auto order = TRY(compare_versions(release.version, settings.current_version));
    if (order <= 0) {
        return std::optional<Release>();
    }
    return std::optional<Release>(std::move(release));
}

Result<std::filesystem::path> download(const Settings& settings, const Release& release,
                                       const std::filesystem::path& executable, const ProgressFn& progress) {
    if (!is_https(release.url)) {
        return fail("Update downloads must use https: " + release.url);
    }
    // Both are parsed before the transfer, so a malformed key or signature fails without fetching
    // or leaving anything.
    auto key = TRY(minisign::parse_public_key(settings.public_key));
    auto signature = TRY(minisign::parse_signature(release.signature));

    // The package lands beside the executable so that installing it is a rename on one file system.
    TempFile temp;
    temp.path =
        (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    temp.fd = ::mkstemp(temp.path.data());
    if (temp.fd < 0) {
        int err = errno;
        // No file was created, so the destructor must not unlink this name.
        temp.path.clear();
        return fail("Could not save the update: " + std::string(std::strerror(err)));
    }

    global_init();
    Easy easy;
    if (!easy.handle) {
        return fail("Could not start a download");
    }
    char error[CURL_ERROR_SIZE] = "";
    Sink sink;
    sink.fd = temp.fd;
    sink.progress = &progress;
    sink.handle = easy.handle;
    secure_defaults(easy.handle, settings, release.url);
    curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, write_chunk);
    CURLcode rc = curl_easy_perform(easy.handle);
    // Checked before rc: a failed write also ends curl with an error, whose text would hide the
    // disk's reason.
    if (sink.write_errno) {
        return fail("Could not save the update: " + std::string(std::strerror(sink.write_errno)));
    }
    if (rc != CURLE_OK) {
        return fail("Could not download the update: " + curl_failure(rc, error));
    }
    // An empty body never reaches write_chunk; this still puts Started before Finished.
    sink.start();
    progress(Finished{});

    // Finished marks the end of the transfer only; the package can still be rejected here, and
    // temp then removes it.
    TRY(minisign::verify(key, signature, sink.hasher.finish()));
    if (::fsync(temp.fd) != 0) {
        return fail("Could not save the update: " + std::string(std::strerror(errno)));
    }
    temp.keep = true;
    return std::filesystem::path(temp.path);
}

Result<void> install(const std::filesystem::path& package, const std::filesystem::path& executable) {
    // mkstemp creates files that only the owner can read and write, hence the chmod. The rename
    // swaps the executable in one step; on failure the package is deleted, so a retry needs a new
    // download.
    if (::chmod(package.c_str(), 0755) != 0 || ::rename(package.c_str(), executable.c_str()) != 0) {
        int err = errno;
        ::unlink(package.c_str());
        return fail("Could not install the update: " + std::string(std::strerror(err)));
    }
    // Syncing the folder helps the rename itself survive a power loss; failing to open it is not
    // an error, since the new executable is already in place.
    int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace shell::updater
