/*
 * Lists the entry names of a zip package once, then streams single parts out of it with their
 * sizes checked. `open` walks the directory, keeps the path and the names, and closes the file;
 * `open_entry` picks a stored name through `find` and opens the file again for the reader it
 * returns. The bound on a part is built in two steps: `open_entry` holds the declared size to the
 * caller's limit, and `read` holds the inflated bytes to the declared size. `read_all` drives such
 * a reader to its end.
 */
#include "workbook/zip_archive.hpp"

#include "base/error.hpp"

#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <utility>

namespace workbook::detail {
namespace {

constexpr std::size_t max_entries = 100000;
constexpr unsigned long encrypted_flag = 1;

bool iequal(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal reads as many characters from `b` as `a` has.
    // Bytes outside A-Z compare unchanged.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

} // namespace

bool is_compound_file(const std::filesystem::path& path) {
    static constexpr std::array<unsigned char, 8> magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 8> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return false;
    }
    return head == magic;
}

std::expected<ZipArchive, std::string> ZipArchive::open(const std::filesystem::path& path) {
    unzFile zf = unzOpen64(path.c_str());
    if (zf == nullptr) {
        if (is_compound_file(path)) {
            return std::unexpected("the file is encrypted (password-protected) or is not a zip package");
        }
        return std::unexpected("not a zip package");
    }
    ZipArchive archive;
    archive.path_ = path;
    int rc = unzGoToFirstFile(zf);
    while (rc == UNZ_OK) {
        // The check runs before an entry is added, so 100000 names are accepted and one more fails
        // the open.
        if (archive.names_.size() >= max_entries) {
            unzClose(zf);
            return std::unexpected("the zip package has too many entries");
        }
        std::array<char, 1024> name{};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zf, &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            unzClose(zf);
            return std::unexpected("the zip directory is damaged");
        }
        // size_filename is the full length even when the name was cut to fit the buffer, so it is
        // capped: of a 2000-byte name the first 1023 bytes are kept.
        archive.names_.emplace_back(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
        rc = unzGoToNextFile(zf);
    }
    unzClose(zf);
    // Any code but success ends the loop, so only the end-of-list code shows that the whole
    // directory was read.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        return std::unexpected("the zip directory is damaged");
    }
    return archive;
}

std::string ZipArchive::find(std::string_view name) const {
    for (const auto& n : names_) {
        if (n == name) {
            return n;
        }
    }
    for (const auto& n : names_) {
        if (iequal(n, name)) {
            return n;
        }
    }
    return {};
}

std::expected<ZipEntryReader, std::string> ZipArchive::open_entry(std::string_view name,
                                                                  std::uint64_t limit) const {
    const std::string stored = find(name);
    if (stored.empty()) {
        return std::unexpected("the package has no part " + in_quotes(name));
    }
    // Once it has the handle, the reader owns it, and its destructor closes it on every early
    // return below.
    ZipEntryReader reader;
    reader.name_ = stored;
    reader.handle_ = unzOpen64(path_.c_str());
    if (reader.handle_ == nullptr) {
        return std::unexpected("not a zip package");
    }
    // The 1 asks for a case-sensitive match: `find` has already settled the spelling, and entries
    // may differ by case alone.
    if (unzLocateFile(reader.handle_, stored.c_str(), 1) != UNZ_OK) {
        return std::unexpected("the package has no part " + in_quotes(name));
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(reader.handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return std::unexpected("the zip directory is damaged");
    }
    if ((info.flag & encrypted_flag) != 0) {
        return std::unexpected("part " + in_quotes(stored) + " is encrypted (password-protected)");
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        return std::unexpected("part " + in_quotes(stored) + " uses an unsupported compression method");
    }
    if (info.uncompressed_size > limit) {
        return std::unexpected("part " + in_quotes(stored) + " is too large (" +
                               std::to_string(info.uncompressed_size) + " bytes)");
    }
    if (unzOpenCurrentFile(reader.handle_) != UNZ_OK) {
        return std::unexpected("part " + in_quotes(stored) + " cannot be opened");
    }
    reader.declared_ = info.uncompressed_size;
    return reader;
}

std::expected<std::string, std::string> ZipArchive::read_all(std::string_view name,
                                                             std::uint64_t limit) const {
    auto reader = TRY(open_entry(name, limit));
    std::string data;
    // The declared size is bounded by the limit and verified while reading, so it may size the buffer.
    data.resize(static_cast<std::size_t>(reader.declared_size()));
    std::size_t filled = 0;
    while (true) {
        // The loop goes on with a one-byte probe once the buffer is full, because `read` checks
        // size and checksum only when it meets the end. A 5-byte part may deliver its 5 bytes at
        // once; the probe then gets 0, or an error if more data follows.
        std::array<char, 1> probe{};
        char* dest = filled < data.size() ? data.data() + filled : probe.data();
        const std::size_t want = filled < data.size() ? data.size() - filled : probe.size();
        auto got = TRY(reader.read(dest, want));
        if (got == 0) {
            break;
        }
        filled += got;
    }
    data.resize(filled);
    return data;
}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept { *this = std::move(other); }

ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&& other) noexcept {
    if (this != &other) {
        close();
        // Taking the handle away from `other` keeps its destructor from closing it a second time.
        handle_ = std::exchange(other.handle_, nullptr);
        name_ = std::move(other.name_);
        declared_ = other.declared_;
        delivered_ = other.delivered_;
        finished_ = other.finished_;
    }
    return *this;
}

ZipEntryReader::~ZipEntryReader() { close(); }

void ZipEntryReader::close() {
    if (handle_ != nullptr) {
        unzCloseCurrentFile(handle_);
        unzClose(handle_);
        handle_ = nullptr;
    }
}

std::expected<std::size_t, std::string> ZipEntryReader::read(char* buffer, std::size_t size) {
    // After a verified end the handle is null, so later calls must stop here. A zero size also
    // gives 0, without reaching the end checks.
    if (finished_ || size == 0) {
        return 0;
    }
    // minizip takes an unsigned length, so a request is cut to 1 MiB (1048576 bytes); callers must
    // expect fewer bytes than they asked for.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
    const int got = unzReadCurrentFile(handle_, buffer, chunk);
    if (got < 0) {
        return std::unexpected("part " + in_quotes(name_) + " is damaged (inflate failed)");
    }
    if (got > 0) {
        delivered_ += static_cast<std::uint64_t>(got);
        if (delivered_ > declared_) {
            return std::unexpected("part " + in_quotes(name_) + " inflates beyond its declared size");
        }
        return static_cast<std::size_t>(got);
    }
    finished_ = true;
    if (delivered_ != declared_) {
        return std::unexpected("part " + in_quotes(name_) + " is truncated");
    }
    // minizip reports a checksum mismatch when an entry that was read to its end is closed, so
    // this result has to be looked at before the end is reported.
    if (unzCloseCurrentFile(handle_) != UNZ_OK) {
        return std::unexpected("part " + in_quotes(name_) + " fails its checksum");
    }
    unzClose(handle_);
    handle_ = nullptr;
    return 0;
}

} // namespace workbook::detail
