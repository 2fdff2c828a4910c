#pragma once

// Read access to the parts of a zip package with every inflated size bounded: a part may not
// declare more than its limit, may not inflate past what it declares, and must match its checksum.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace workbook::detail {

class ZipEntryReader;

class ZipArchive {
  public:
    static std::expected<ZipArchive, std::string> open(const std::filesystem::path& path);

    // The stored name of a part, matched exactly first and then ignoring ASCII case (package part
    // names are case-insensitive); empty when there is no such part.
    std::string find(std::string_view name) const;

    std::expected<std::string, std::string> read_all(std::string_view name, std::uint64_t limit) const;
    std::expected<ZipEntryReader, std::string> open_entry(std::string_view name, std::uint64_t limit) const;

  private:
    std::filesystem::path path_;
    std::vector<std::string> names_;
};

// Streams one part; it holds its own handle on the file, so several may be open at once.
class ZipEntryReader {
  public:
    ZipEntryReader(ZipEntryReader&& other) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&& other) noexcept;
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ~ZipEntryReader();

    // Up to `size` bytes; 0 only at the verified end of the part.
    std::expected<std::size_t, std::string> read(char* buffer, std::size_t size);
    std::uint64_t declared_size() const { return declared_; }

  private:
    friend class ZipArchive;
    ZipEntryReader() = default;
    void close();

    void* handle_ = nullptr;
    std::string name_;
    std::uint64_t declared_ = 0;
    std::uint64_t delivered_ = 0;
    bool finished_ = false;
};

// True when the file starts with the signature of an OLE compound file, which is how Office stores
// an encrypted Office Open XML package.
bool is_compound_file(const std::filesystem::path& path);

} // namespace workbook::detail
