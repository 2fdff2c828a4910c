#pragma once

// The OLE compound file container of legacy Office documents: a small FAT file system in one file.
// Every sector number, chain and size is checked against the file, so a damaged or hostile
// container ends in an error rather than a loop or a huge allocation.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace workbook::detail {

class CompoundFile {
  public:
    static std::expected<CompoundFile, std::string> open(const std::filesystem::path& path);

    bool has_stream(std::string_view name) const;
    // The whole stream named `name` (ASCII case ignored), from the root storage or below.
    std::expected<std::vector<std::uint8_t>, std::string> read_stream(std::string_view name);

  private:
    struct Entry {
        std::string name;
        std::uint8_t type = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    std::expected<std::vector<std::uint32_t>, std::string>
    chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::uint64_t limit) const;
    std::expected<void, std::string> read_sector(std::uint32_t sector, std::uint8_t* out);
    std::expected<std::vector<std::uint8_t>, std::string> read_chain(std::uint32_t start, std::uint64_t size);

    std::ifstream file_;
    std::uint64_t file_size_ = 0;
    std::uint32_t sector_shift_ = 9;
    std::uint32_t sector_count_ = 0;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> mini_stream_;
    bool mini_loaded_ = false;
};

} // namespace workbook::detail
