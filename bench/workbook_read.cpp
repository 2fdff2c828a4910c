// Reading a large sheet through the workbook reader against the floor of the same work: inflating
// the sheet part and parsing its XML without building any cell (bare minizip + expat). Also reports
// cells per second for every format on generated sheets, and for the package formats the one read
// of stored rows that staging makes (opening the workbook included) against the same floor.
//
// Prints, for example:
//   workbook_read_xlsx rows=1000000 cols=8 ours=4.10s floor=1.60s ratio=2.56 cells_per_s=1951219 peak_mb=12

#include "workbook/workbook.hpp"
#include "workbook_files.hpp"

#include <minizip/zip.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace workbook_bench;

// Resets the kernel's peak-RSS mark so each phase reports its own peak.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the VmHWM line, whose figure is in kilobytes: stol skips the blanks after the
// six-character label and stops at the unit, so 20480 kB gives 20. Answers -1 when the line is
// absent.
long peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6)) / 1024;
        }
    }
    return -1;
}

// Writes the parts in the order given, each deflated from one string in a single call. The length
// is passed as an unsigned int, so a part must stay below 4 GiB.
void zip_parts(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, data] : parts) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

// Builds the whole content part in memory before zipping it, so memory grows with the row count.
// Even columns hold numbers and odd ones text, the same pattern as in the two binary writers
// below.
void write_ods(const fs::path& path, long rows) {
    std::string xml = "<?xml version=\"1.0\"?><office:document-content "
                      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                      "<office:spreadsheet><table:table table:name=\"Data\">";
    // Counts from 0 to `rows` inclusive, so the sheet has rows + 1 rows, as many as the xlsx sheet
    // with its header.
    for (long r = 0; r <= rows; ++r) {
        xml += "<table:table-row>";
        for (int c = 0; c < columns; ++c) {
            if (c % 2 == 0) {
                xml += "<table:table-cell office:value-type=\"float\" office:value=\"" +
                       std::to_string(r * 3 + c) + "\"><text:p>" + std::to_string(r * 3 + c) +
                       "</text:p></table:table-cell>";
            } else {
                xml += "<table:table-cell office:value-type=\"string\"><text:p>" + text_cell(r, c) +
                       "</text:p></table:table-cell>";
            }
        }
        xml += "</table:table-row>";
    }
    xml += "</table:table></office:spreadsheet></office:body></office:document-content>";
    zip_parts(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", xml}});
}

// A byte buffer that appends values in little-endian order whatever the host's integer layout: the
// wider writers split their value and send the low half first. Both binary formats below are built
// from it.
struct Out {
    std::string data;
    void u8(unsigned v) { data += static_cast<char>(v & 0xFF); }
    void u16(unsigned v) { u8(v), u8(v >> 8); }
    void u32(unsigned v) { u16(v), u16(v >> 16); }
    void f64(double d) {
        unsigned long long bits = 0;
        std::memcpy(&bits, &d, 8);
        u32(static_cast<unsigned>(bits)), u32(static_cast<unsigned>(bits >> 32));
    }
    // Writes the character count, not the byte count, then two bytes per character. Widening byte
    // by byte is right for ASCII, which is what the callers pass.
    void wide(const std::string& s) {
        u32(static_cast<unsigned>(s.size()));
        for (char ch : s) {
            u16(static_cast<unsigned char>(ch));
        }
    }
    // Frames a payload as an xlsb record. Types from 128 up take two bytes, so 156 becomes 9C 01.
    // The size goes out seven bits at a time, low bits first, with the top bit set while more
    // follow: 300 becomes AC 02. The do loop still writes one zero byte for an empty payload.
    void record(unsigned type, const std::string& payload) {
        if (type < 0x80) {
            u8(type);
        } else {
            u8((type & 0x7F) | 0x80), u8(type >> 7);
        }
        unsigned size = static_cast<unsigned>(payload.size());
        do {
            u8((size & 0x7F) | (size >= 0x80 ? 0x80 : 0));
            size >>= 7;
        } while (size > 0);
        data += payload;
    }
};

void write_xlsb(const fs::path& path, long rows) {
    const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Out book;
    Out sheet_entry;
    // The rId1 here must match the relationship id in workbook.bin.rels below, which leads from
    // this sheet entry to sheet1.bin.
    sheet_entry.u32(0), sheet_entry.u32(1), sheet_entry.wide("rId1"), sheet_entry.wide("Data");
    book.record(156, sheet_entry.data);
    Out sheet;
    for (long r = 0; r <= rows; ++r) {
        Out header;
        header.u32(static_cast<unsigned>(r));
        header.data.append(13, '\0');
        sheet.record(0, header.data);
        for (int c = 0; c < columns; ++c) {
            Out cell;
            cell.u32(static_cast<unsigned>(c)), cell.u32(0);
            if (c % 2 == 0) {
                cell.f64(static_cast<double>(r * 3 + c));
                sheet.record(5, cell.data);
            } else {
                // Text is stored inside the cell record, so the package needs no shared string
                // part.
                cell.wide(text_cell(r, c));
                sheet.record(6, cell.data);
            }
        }
    }
    zip_parts(path,
              {{"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                               "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                   ns + "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
               {"xl/_rels/workbook.bin.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" +
                    ns + "/worksheet\" Target=\"worksheets/sheet1.bin\"/></Relationships>"},
               {"xl/workbook.bin", book.data},
               {"xl/worksheets/sheet1.bin", sheet.data}});
}

// A legacy workbook of `rows` rows (at most 65,535) in a version 4 compound file.
void write_xls(const fs::path& path, long rows) {
    // A BIFF record is a two-byte type, a two-byte payload length and the payload, so a payload
    // must stay under 65,536 bytes.
    auto biff = [](Out& o, unsigned type, const std::string& payload) {
        o.u16(type), o.u16(static_cast<unsigned>(payload.size()));
        o.data += payload;
    };
    auto bof = [&](Out& o, unsigned kind) {
        Out p;
        p.u16(0x0600), p.u16(kind), p.u32(0), p.u32(0), p.u32(0);
        biff(o, 0x0809, p.data);
    };
    Out sheet;
    bof(sheet, 0x0010);
    for (long r = 0; r <= rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            Out p;
            // The row index has 16 bits, so 65,535 is the last one that fits; 65,536 would wrap to
            // row 0.
            p.u16(static_cast<unsigned>(r)), p.u16(static_cast<unsigned>(c)), p.u16(0);
            if (c % 2 == 0) {
                p.f64(static_cast<double>(r * 3 + c));
                biff(sheet, 0x0203, p.data);
            } else {
                const std::string s = text_cell(r, c);
                // The zero byte after the length marks text stored with one byte per character,
                // which is why the string is appended unwidened.
                p.u16(static_cast<unsigned>(s.size())), p.u8(0);
                p.data += s;
                biff(sheet, 0x0204, p.data);
            }
        }
    }
    biff(sheet, 0x000A, "");
    Out globals;
    bof(globals, 0x0005);
    const std::size_t bound_size = 4 + 6 + 2 + 4, eof_size = 4;
    Out bound;
    // The sheet's offset in the stream is needed before the globals are complete, so the two
    // records still to come are added by size: 20 bytes so far, 16 for this record and 4 for the
    // end record put the sheet at 40. A longer sheet name must change bound_size as well.
    bound.u32(static_cast<unsigned>(globals.data.size() + bound_size + eof_size)), bound.u8(0), bound.u8(0);
    bound.u8(4), bound.u8(0);
    bound.data += "Data";
    biff(globals, 0x0085, bound.data);
    biff(globals, 0x000A, "");
    std::string stream = globals.data + sheet.data;
    const std::size_t sector = 4096, per_fat = sector / 4;
    const std::size_t data_sectors = (stream.size() + sector - 1) / sector;
    std::size_t fat_sectors = 1;
    // The FAT needs an entry for each stream sector, for the directory and for its own sectors, so
    // growing it can call for more. With 1,024 entries per sector, 1,022 stream sectors fit in one
    // FAT sector, while 1,023 need two.
    while (fat_sectors * per_fat < data_sectors + fat_sectors + 1) {
        ++fat_sectors;
    }
    // Layout: FAT sectors, then the directory, then the stream.
    const unsigned dir_sector = static_cast<unsigned>(fat_sectors);
    Out header;
    header.data.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.data.append(16, '\0');
    // The 12 is the sector size as a power of two, 4,096 bytes, and must agree with `sector`; the
    // 6 likewise gives 64-byte mini sectors.
    header.u16(0x3E), header.u16(4), header.u16(0xFFFE), header.u16(12), header.u16(6);
    header.data.append(6, '\0');
    header.u32(1), header.u32(static_cast<unsigned>(fat_sectors)), header.u32(dir_sector), header.u32(0);
    // The first 4096 is the size below which a stream belongs in the mini stream. None is written
    // here, so the workbook stream must reach that size, which takes a few dozen rows.
    header.u32(4096), header.u32(0xFFFFFFFE), header.u32(0), header.u32(0xFFFFFFFE), header.u32(0);
    // The header has room for 109 FAT sector numbers and no further list is written, which limits
    // the stream to somewhat under 457 MB.
    for (std::size_t i = 0; i < 109; ++i) {
        header.u32(i < fat_sectors ? static_cast<unsigned>(i) : 0xFFFFFFFF);
    }
    header.data.resize(sector, '\0');
    Out fat;
    // The entries follow the sector order: the FAT's own sectors, the one-sector directory, then
    // the stream as a chain in which each sector names the next. With one FAT sector and three
    // stream sectors, entries 2 and 3 hold 3 and 4, and entry 4 ends the chain.
    for (std::size_t i = 0; i < fat_sectors; ++i) {
        fat.u32(0xFFFFFFFD);
    }
    fat.u32(0xFFFFFFFE);
    for (std::size_t i = 0; i < data_sectors; ++i) {
        fat.u32(i + 1 == data_sectors ? 0xFFFFFFFE : static_cast<unsigned>(dir_sector + 2 + i));
    }
    while (fat.data.size() < fat_sectors * sector) {
        fat.u32(0xFFFFFFFF);
    }
    // Makes one 128-byte directory entry. The name is padded to 64 bytes, and its stored length
    // counts bytes with the terminator, so "Workbook" gives 18.
    auto entry = [](const std::string& name, unsigned type, unsigned child, unsigned start,
                    std::size_t size) {
        Out e;
        for (char ch : name) {
            e.u16(static_cast<unsigned char>(ch));
        }
        e.data.resize(64, '\0');
        e.u16(static_cast<unsigned>((name.size() + 1) * 2)), e.u8(type), e.u8(1);
        e.u32(0xFFFFFFFF), e.u32(0xFFFFFFFF), e.u32(child);
        e.data.append(36, '\0');
        e.u32(start), e.u32(static_cast<unsigned>(size)), e.u32(static_cast<unsigned>(size >> 32));
        return e.data;
    };
    // The root's child is entry 1, the workbook stream, which starts right after the directory.
    // Its true length must be taken here, before the stream is padded to whole sectors below.
    std::string dir = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                      entry("Workbook", 2, 0xFFFFFFFF, dir_sector + 1, stream.size());
    dir.resize(sector, '\0');
    stream.resize(data_sectors * sector, '\0');
    // Sector 0 comes right after the header, so this order has to match the numbers entered in the
    // FAT and the directory.
    std::ofstream(path, std::ios::binary) << header.data << fat.data << dir << stream;
}

struct Reading {
    double seconds = 0;
    unsigned long long cells = 0;
    long peak = 0;
};

// A reader that failed or read nothing has not been measured: the run fails.
[[noreturn]] void fail(const fs::path& path, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), message.c_str());
    std::exit(1);
}

// Moves the value out of a successful result. On an error, fail() ends the process, so the
// dereference is reached only with a value present.
template <class T> T need(std::expected<T, std::string> result, const fs::path& path) {
    if (!result) {
        fail(path, result.error());
    }
    return std::move(*result);
}

// The clock covers opening the workbook as well as reading it. The peak mark is reset first, so
// the memory used to generate the file is not charged to the reader. One row vector serves all
// calls.
Reading read_with_reader(const fs::path& path) {
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    Reading result;
    auto book = need(workbook::open(path), path);
    auto sheet = need(book->open_sheet(0), path);
    std::vector<workbook::Cell> row;
    std::size_t text_bytes = 0;
    while (true) {
        if (!need(sheet->next_row(row), path)) {
            break;
        }
        for (const auto& cell : row) {
            if (const auto* t = std::get_if<workbook::Text>(&cell)) {
                text_bytes += t->value.size();
            }
        }
        result.cells += row.size();
    }
    result.seconds = seconds_since(start);
    result.peak = peak_mb();
    // Every generated sheet has text columns, so a total of zero means the text was lost, and the
    // run fails instead of printing a speed.
    if (text_bytes == 0) {
        fail(path, "no text read");
    }
    return result;
}

// The read staging makes: the stored rows in one pass, opening the workbook included.
Reading read_stored_rows(const fs::path& path) {
    const auto start = std::chrono::steady_clock::now();
    Reading result;
    auto book = need(workbook::open(path), path);
    auto rows = need(book->read_rows(0), path);
    workbook::StoredRow row;
    while (true) {
        if (!need(rows->next(row), path)) {
            break;
        }
        result.cells += row.size;
    }
    // Only time and cells are filled in; the peak stays 0 and is not printed for this kind of
    // read.
    result.seconds = seconds_since(start);
    if (result.cells == 0) {
        fail(path, "no cells read");
    }
    return result;
}

void print_stored_rows(const char* name, const fs::path& path, const char* part, long rows) {
    // Floor and reader alternate, twice each, and the faster run of each counts.
    double floor = 0;
    Reading best;
    for (int round = 0; round < 2; ++round) {
        const double f = floor_seconds(path, part);
        const Reading r = read_stored_rows(path);
        // Round 0 always sets both values, since the initial zeros would otherwise beat any
        // measured time. The two minima are kept apart, so the printed ratio may pair times from
        // different rounds.
        if (round == 0 || f < floor) {
            floor = f;
        }
        if (round == 0 || r.seconds < best.seconds) {
            best = r;
        }
    }
    std::printf("workbook_rows_%s rows=%ld cols=%d ours=%.2fs floor=%.2fs ratio=%.2f cells_per_s=%.0f\n",
                name, rows, columns, best.seconds, floor, best.seconds / floor, best.cells / best.seconds);
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::stol(argv[1]) : 1000000;
    // The process id in the name keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tessra-bench-workbook-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const fs::path xlsx = dir / "big.xlsx";
    write_xlsx(xlsx, rows);
    const double floor = floor_seconds(xlsx, "xl/worksheets/sheet1.xml");
    const Reading ours = read_with_reader(xlsx);
    std::printf("workbook_read_xlsx rows=%ld cols=%d ours=%.2fs floor=%.2fs ratio=%.2f cells_per_s=%.0f "
                "peak_mb=%ld\n",
                rows, columns, ours.seconds, floor, ours.seconds / floor, ours.cells / ours.seconds,
                ours.peak);
    print_stored_rows("xlsx", xlsx, "xl/worksheets/sheet1.xml", rows);

    // Row indexes run from 0 to this value, so the cap gives 65,536 rows, the most an xls sheet
    // can hold. The ods sheet shares it, while xlsb takes the full count.
    const long other_rows = std::min(rows, 65535L);
    const struct {
        const char* name;
        void (*write)(const fs::path&, long);
        long rows;
    } others[] = {{"xlsb", write_xlsb, rows}, {"ods", write_ods, other_rows}, {"xls", write_xls, other_rows}};
    for (const auto& other : others) {
        const fs::path path = dir / (std::string("big.") + other.name);
        other.write(path, other.rows);
        const Reading r = read_with_reader(path);
        std::printf("workbook_read_%s rows=%ld cols=%d ours=%.2fs cells_per_s=%.0f peak_mb=%ld\n", other.name,
                    other.rows, columns, r.seconds, r.cells / r.seconds, r.peak);
        // The floor parses XML, so among these three formats only ods has a part it can be
        // measured on.
        if (std::strcmp(other.name, "ods") == 0) {
            print_stored_rows("ods", path, "content.xml", other.rows);
        }
    }
    // With an error code given, a failed removal does not throw, and the finished run still exits
    // with 0.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
