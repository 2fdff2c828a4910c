/*
 * Opens an OLE compound file and hands out its streams by name. Opening reads the header, the list
 * of FAT sectors, the FAT itself, the directory and the mini FAT, in that order, because the later
 * steps follow sector chains through the table built by the earlier ones. A stream lookup then
 * picks a directory entry and follows its chain, either through the FAT to sectors on disk or, for
 * small streams, through the mini FAT to 64-byte pieces of the root entry's stream, which is
 * loaded on first need and kept.
 */
#include "workbook/compound_file.hpp"

#include "base/error.hpp"
#include "workbook/binary_reader.hpp"

#include <algorithm>
#include <array>

namespace workbook::detail {
namespace {

constexpr std::uint32_t end_of_chain = 0xFFFFFFFEu;
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFAu;
constexpr std::uint8_t stream_entry = 2;
constexpr std::uint8_t root_entry = 5;
// Upper bound of 1 GiB on the size a directory entry may claim, checked before the stream is read.
constexpr std::uint64_t max_stream = 1ull << 30;

// Folds ASCII letters alone; other bytes must match exactly. The size test comes first because
// std::equal reads as many bytes of b as a has.
bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// Builds the value byte by byte, so the host's byte order does not matter: 01 02 00 00 gives
// 0x0201, or 513.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

std::expected<CompoundFile, std::string> CompoundFile::open(const std::filesystem::path& path) {
    CompoundFile cf;
    cf.file_.open(path, std::ios::binary);
    std::error_code ec;
    cf.file_size_ = std::filesystem::file_size(path, ec);
    std::array<std::uint8_t, 512> header{};
    if (!cf.file_ || ec || !cf.file_.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return std::unexpected("not a compound file (too short)");
    }
    static constexpr std::array<std::uint8_t, 8> magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (!std::equal(magic.begin(), magic.end(), header.begin())) {
        return std::unexpected("not an Excel 97-2003 workbook (no compound file signature)");
    }
    ByteCursor h(header);
    h.skip(30);
    cf.sector_shift_ = h.u16();
    const std::uint16_t mini_shift = h.u16();
    // Sectors are 512 or 4096 bytes (shift 9 or 12). The mini shift must be 6 because read_stream
    // works in fixed 64-byte pieces.
    if ((cf.sector_shift_ != 9 && cf.sector_shift_ != 12) || mini_shift != 6) {
        return std::unexpected("the compound file header is damaged");
    }
    h.skip(10); // reserved bytes and the directory sector count
    const std::uint32_t fat_sectors = h.u32();
    const std::uint32_t first_directory = h.u32();
    h.skip(4);
    cf.mini_cutoff_ = h.u32();
    const std::uint32_t first_mini_fat = h.u32();
    const std::uint32_t mini_fat_sectors = h.u32();
    std::uint32_t next_difat = h.u32();
    const std::uint32_t difat_sectors = h.u32();
    const std::uint64_t sector_size = 1ull << cf.sector_shift_;
    // The header takes up one whole sector, so a file no longer than that holds no data; the test
    // also keeps the subtraction below from wrapping.
    if (cf.file_size_ <= sector_size) {
        return std::unexpected("the compound file is truncated");
    }
    // A cut-off last sector counts too: with 512-byte sectors, a file of 1300 bytes has 788 after
    // the header, which rounds up to 2 sectors.
    cf.sector_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        (cf.file_size_ - sector_size + sector_size - 1) / sector_size, max_regular_sector));
    if (fat_sectors > cf.sector_count_ || difat_sectors > cf.sector_count_ ||
        mini_fat_sectors > cf.sector_count_) {
        return std::unexpected("the compound file header is damaged");
    }

    // The sectors that hold the FAT: 109 listed in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fat_locations;
    for (int i = 0; i < 109 && fat_locations.size() < fat_sectors; ++i) {
        fat_locations.push_back(h.u32());
    }
    std::vector<std::uint8_t> sector(sector_size);
    const std::size_t per_sector = sector_size / 4;
    // The last slot of a DIFAT sector links to the next one, so a 512-byte sector gives 127
    // locations. Counting up to difat_sectors ends the walk even if the links form a circle.
    for (std::uint32_t d = 0; d < difat_sectors && fat_locations.size() < fat_sectors; ++d) {
        TRY(cf.read_sector(next_difat, sector.data()));
        for (std::size_t i = 0; i + 1 < per_sector && fat_locations.size() < fat_sectors; ++i) {
            fat_locations.push_back(le32(&sector[i * 4]));
        }
        next_difat = le32(&sector[(per_sector - 1) * 4]);
    }
    if (fat_locations.size() < fat_sectors) {
        return std::unexpected("the compound file's sector table is incomplete");
    }
    // The order of the list matters: the sectors are joined so that an index into fat_ is a sector
    // number, and the entry there names the next sector of the chain.
    for (const std::uint32_t location : fat_locations) {
        TRY(cf.read_sector(location, sector.data()));
        for (std::size_t i = 0; i < per_sector; ++i) {
            cf.fat_.push_back(le32(&sector[i * 4]));
        }
    }

    // The directory's length is not known here, so the whole file serves as the limit and the end
    // mark in the FAT decides.
    auto directory =
        cf.read_chain(first_directory, static_cast<std::uint64_t>(cf.sector_count_) * sector_size);
    if (!directory) {
        return std::unexpected("directory: " + directory.error());
    }
    for (std::size_t at = 0; at + 128 <= directory->size(); at += 128) {
        ByteCursor e(std::span<const std::uint8_t>(directory->data() + at, 128));
        e.skip(64);
        const std::uint16_t name_bytes = e.u16();
        Entry entry;
        entry.type = e.u8();
        e.skip(1 + 12 + 16 + 4 + 16); // colour, siblings and child, class id, state bits, times
        entry.start = e.u32();
        entry.size = e.u64();
        if (cf.sector_shift_ == 9) {
            entry.size &= 0xFFFFFFFFu; // version 3 files leave the high half undefined
        }
        // The name length counts bytes including the terminating null.
        const std::size_t units = name_bytes >= 2 && name_bytes <= 64 ? name_bytes / 2 - 1 : 0;
        // The name is the first field of the entry, so a second cursor starts again at its
        // beginning. A name_bytes of 18 gives 8 characters; a length outside 2 to 64 leaves the
        // name empty.
        ByteCursor(std::span<const std::uint8_t>(directory->data() + at, 64)).utf16(units, entry.name);
        cf.entries_.push_back(std::move(entry));
    }
    // Entry 0 must be the root, since read_stream takes the start and size of the mini stream from
    // it.
    if (cf.entries_.empty() || cf.entries_[0].type != root_entry) {
        return std::unexpected("the compound file has no root directory");
    }
    if (mini_fat_sectors > 0) {
        auto mini = cf.read_chain(first_mini_fat, static_cast<std::uint64_t>(mini_fat_sectors) * sector_size);
        if (!mini) {
            return std::unexpected("mini sector table: " + mini.error());
        }
        for (std::size_t i = 0; i + 4 <= mini->size(); i += 4) {
            cf.mini_fat_.push_back(le32(&(*mini)[i]));
        }
    }
    return cf;
}

bool CompoundFile::has_stream(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.type == stream_entry && iequal(e.name, name); });
}

// The buffer at `out` must have room for a full sector, however little of it the file still holds.
std::expected<void, std::string> CompoundFile::read_sector(std::uint32_t sector, std::uint8_t* out) {
    if (sector >= sector_count_) {
        return std::unexpected("a sector number points past the end of the file");
    }
    const std::uint64_t size = 1ull << sector_shift_;
    // Sector 0 follows the header sector, hence the added one: with 512-byte sectors, sector 2
    // starts at 1536.
    const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * size;
    // Error flags left by an earlier failed read would make this seek and read fail too.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    const std::uint64_t available = std::min<std::uint64_t>(size, file_size_ - offset);
    // A cut-off last sector ends in zeros; otherwise a reused buffer would still show the previous
    // sector's bytes there.
    std::fill(out, out + size, 0);
    if (!file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(available))) {
        return std::unexpected("the compound file cannot be read");
    }
    return {};
}

std::expected<std::vector<std::uint32_t>, std::string>
CompoundFile::chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::uint64_t limit) const {
    std::vector<std::uint32_t> sectors;
    std::uint32_t current = start;
    while (current != end_of_chain) {
        if (current >= table.size()) {
            return std::unexpected("a sector chain points outside the file");
        }
        // A chain without repeats cannot be longer than its table, so a circular one ends here at
        // the latest; `limit` can stop it sooner.
        if (sectors.size() >= limit || sectors.size() >= table.size()) {
            return std::unexpected("a sector chain loops or runs past its stream");
        }
        sectors.push_back(current);
        current = table[current];
    }
    return sectors;
}

// Returns whole sectors; `size` only limits the chain, with one spare sector allowed. For 1000
// bytes in 512-byte sectors the limit is 1511 / 512 + 1 = 3. Trimming, and noticing a chain that
// is too short, are left to the caller.
std::expected<std::vector<std::uint8_t>, std::string> CompoundFile::read_chain(std::uint32_t start,
                                                                               std::uint64_t size) {
    const std::uint64_t sector_size = 1ull << sector_shift_;
    auto sectors = TRY(chain(start, fat_, (size + sector_size - 1) / sector_size + 1));
    std::vector<std::uint8_t> data(sectors.size() * sector_size);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        TRY(read_sector((sectors)[i], data.data() + i * sector_size));
    }
    return data;
}

std::expected<std::vector<std::uint8_t>, std::string> CompoundFile::read_stream(std::string_view name) {
    const Entry* found = nullptr;
    for (const auto& e : entries_) {
        // The directory is searched as a flat list, so of two streams with the same name in
        // different storages the first one listed wins.
        if (e.type == stream_entry && iequal(e.name, name)) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        return std::unexpected("the file has no '" + std::string(name) + "' stream");
    }
    if (found->size > max_stream || found->size > file_size_) {
        return std::unexpected("the '" + std::string(name) +
                               "' stream claims more bytes than the file holds");
    }
    std::vector<std::uint8_t> data;
    if (found->size < mini_cutoff_) {
        // The flag is set after a successful load, so a failed one is tried again on the next
        // call.
        if (!mini_loaded_) {
            const Entry& root = entries_[0];
            if (root.size > file_size_) {
                return std::unexpected("the mini stream claims more bytes than the file holds");
            }
            auto mini = read_chain(root.start, root.size);
            if (!mini) {
                return std::unexpected("mini stream: " + mini.error());
            }
            mini_stream_ = std::move(*mini);
            mini_loaded_ = true;
        }
        auto sectors = TRY(chain(found->start, mini_fat_, found->size / 64 + 2));
        for (const std::uint32_t s : sectors) {
            const std::uint64_t offset = static_cast<std::uint64_t>(s) * 64;
            if (offset + 64 > mini_stream_.size()) {
                return std::unexpected("a mini sector points past the mini stream");
            }
            data.insert(data.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(offset),
                        mini_stream_.begin() + static_cast<std::ptrdiff_t>(offset + 64));
        }
    } else {
        auto full = TRY(read_chain(found->start, found->size));
        data = std::move(full);
    }
    if (data.size() < found->size) {
        return std::unexpected("the '" + std::string(name) + "' stream is truncated");
    }
    // Cuts the slack of the last piece: a 100-byte stream arrives as two mini sectors, 128 bytes,
    // and loses 28.
    data.resize(found->size);
    return data;
}

} // namespace workbook::detail
