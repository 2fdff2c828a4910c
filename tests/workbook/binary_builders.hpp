/*
 * Assembles workbook bytes from the inside out, so a test can state each field of a record. Bytes
 * appends the fields, biff and brt wrap a payload in the record header of their format, and the
 * small helpers build the payload pieces that cells share. For BIFF8, biff_workbook joins globals
 * and sheets into one stream and compound_file wraps that stream in a container. For BIFF12,
 * xlsb_parts returns named package parts that still have to be zipped. Nothing checks the
 * payloads, so a test can pass damaged records on purpose.
 */
#pragma once

// Builders for hand-made binary workbooks: BIFF8 records in a compound file, and BIFF12 records in
// an xlsb package, so the tests can show record layouts that generators never write.

#include "workbook_support.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace workbook_test {

// Builds a byte string from little-endian fields; each appending method returns the object itself,
// so a record can be written as one chain.
class Bytes {
  public:
    Bytes& u8(std::uint32_t v) {
        data_ += static_cast<char>(v & 0xFF);
        return *this;
    }
    // u8 keeps just the low byte, so u16(0x0600) appends 00 06 and higher bits are dropped.
    Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f64(double d) {
        std::uint64_t bits = 0;
        // Copies the bit pattern of the double unchanged; the low half is then written first to
        // keep the little-endian order.
        std::memcpy(&bits, &d, 8);
        return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
    }
    Bytes& raw(const std::string& s) {
        data_ += s;
        return *this;
    }
    // UTF-16LE of an ASCII text.
    Bytes& wide(const std::string& s) {
        for (char c : s) {
            u16(static_cast<unsigned char>(c));
        }
        return *this;
    }
    const std::string& str() const { return data_; }
    std::size_t size() const { return data_.size(); }

  private:
    std::string data_;
};

// BIFF8 ----------------------------------------------------------------------------------------

inline std::string biff(std::uint16_t type, const std::string& payload) {
    // The length counts the payload without these four header bytes. It has 16 bits, so a payload
    // must stay below 65536 bytes.
    return Bytes().u16(type).u16(static_cast<std::uint32_t>(payload.size())).raw(payload).str();
}

inline std::string biff_bof(std::uint16_t kind) {
    return biff(0x0809, Bytes().u16(0x0600).u16(kind).u16(0).u16(0).u32(0).u32(0).str());
}

inline std::string biff_xf(std::uint16_t format) {
    return biff(0x00E0, Bytes().u16(0).u16(format).raw(std::string(16, '\0')).str());
}

// An XLUnicodeString with 8-bit characters.
inline std::string short_string(const std::string& s, bool cch8 = false) {
    Bytes b;
    if (cch8) {
        b.u8(static_cast<std::uint32_t>(s.size()));
    } else {
        b.u16(static_cast<std::uint32_t>(s.size()));
    }
    // The zero between the count and the text is the flag byte that selects 8-bit characters.
    return b.u8(0).raw(s).str();
}

// A compound file (version 3) holding one stream named Workbook, padded to avoid the mini stream.
inline std::string compound_file(std::string stream) {
    if (stream.size() < 4096) {
        stream.resize(4096, '\0');
    }
    // Rounds up to 512-byte sectors: the minimum of 4096 bytes gives 8 sectors, numbered 2 to 9
    // because the FAT and the directory come first.
    const std::size_t sectors = (stream.size() + 511) / 512;
    Bytes header;
    header.raw(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)).raw(std::string(16, '\0'));
    header.u16(0x3E).u16(3).u16(0xFFFE).u16(9).u16(6).raw(std::string(10, '\0'));
    header.u32(1).u32(1).u32(0).u32(4096).u32(0xFFFFFFFE).u32(0).u32(0xFFFFFFFE).u32(0);
    header.u32(0);
    // The header has 109 slots for FAT sector numbers. The first, written above, names sector 0;
    // marking the other 108 as free brings the header to exactly 512 bytes.
    for (int i = 1; i < 109; ++i) {
        header.u32(0xFFFFFFFF);
    }
    Bytes fat;
    // Sector 0 is the FAT itself, and sector 1 is the directory, a chain of one sector.
    fat.u32(0xFFFFFFFD).u32(0xFFFFFFFE);
    for (std::size_t i = 0; i < sectors; ++i) {
        // Stream sector i has number i + 2 and links to i + 3, except the last, which ends the
        // chain. The single FAT sector has 128 entries, so the stream may span at most 126
        // sectors.
        fat.u32(i + 1 == sectors ? 0xFFFFFFFE : static_cast<std::uint32_t>(i + 3));
    }
    while (fat.size() < 512) {
        fat.u32(0xFFFFFFFF);
    }
    auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                    std::uint32_t size) {
        // An entry must come to 128 bytes so that four fill the directory sector. The stored name
        // length includes the terminating zero: Workbook gives (8 + 1) * 2 = 18.
        Bytes e;
        e.wide(name);
        std::string padded = e.str();
        padded.resize(64, '\0');
        Bytes full;
        full.raw(padded)
            .u16(name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 1) * 2))
            .u8(type)
            .u8(1);
        full.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(child).raw(std::string(16 + 4 + 16, '\0'));
        full.u32(start).u32(size).u32(0);
        return full.str();
    };
    std::string directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                            entry("Workbook", 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size())) +
                            entry("", 0, 0xFFFFFFFF, 0, 0) + entry("", 0, 0xFFFFFFFF, 0, 0);
    // The directory entry was built before this padding, so it records the stream's own length and
    // not the rounded one.
    stream.resize(sectors * 512, '\0');
    return header.str() + fat.str() + directory + stream;
}

// Globals and sheets laid out with the sheet offsets filled in.
inline std::string biff_workbook(const std::string& globals_records,
                                 const std::vector<std::pair<std::string, std::string>>& sheets) {
    // The BOUNDSHEET records go last in the globals; their size is known before the offsets are.
    std::size_t bound_size = 0;
    for (const auto& [name, _] : sheets) {
        // Must match the record written in the next loop: 4 header bytes, 6 for the offset and two
        // flags, 2 for the name's count and flag byte, then the name. A sheet named S takes 13.
        bound_size += 4 + 6 + 2 + name.size();
    }
    const std::string head = biff_bof(0x0005) + globals_records;
    const std::string eof = biff(0x000A, "");
    // Sheet offsets count from the start of the stream, so the first sheet begins right after the
    // globals' end record.
    std::size_t offset = head.size() + bound_size + eof.size();
    std::string bound;
    std::string bodies;
    for (const auto& [name, cells] : sheets) {
        bound += biff(0x0085, Bytes().u32(static_cast<std::uint32_t>(offset)).u8(0).u8(0).str() +
                                  short_string(name, true));
        const std::string body = biff_bof(0x0010) + cells + eof;
        bodies += body;
        offset += body.size();
    }
    return head + bound + eof + bodies;
}

inline std::string cell_head(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    return Bytes().u16(row).u16(col).u16(xf).str();
}

// BIFF12 ---------------------------------------------------------------------------------------

inline std::string brt(std::uint32_t type, const std::string& payload) {
    Bytes b;
    if (type < 0x80) {
        b.u8(type);
    } else {
        // Types from 128 up take two bytes, the low seven bits first with the high bit set: 131
        // becomes 83 01.
        b.u8((type & 0x7F) | 0x80).u8(type >> 7);
    }
    std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    // The size goes out in groups of seven bits, lowest first, so 300 becomes AC 02. The loop
    // tests at the end because an empty payload still needs its zero size byte.
    do {
        b.u8((size & 0x7F) | (size >= 0x80 ? 0x80 : 0));
        size >>= 7;
    } while (size > 0);
    return b.raw(payload).str();
}

inline std::string wide_string(const std::string& s) {
    return Bytes().u32(static_cast<std::uint32_t>(s.size())).wide(s).str();
}

inline Parts xlsb_parts(const std::string& sheet_records, const std::string& styles_records,
                        const std::vector<std::string>& shared, bool date1904) {
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string book = brt(131, "") + brt(153, Bytes().u32(date1904 ? 1 : 0).u32(0).str() + wide_string("")) +
                       brt(143, "") +
                       brt(156, Bytes().u32(0).u32(1).str() + wide_string("rId1") + wide_string("Binary")) +
                       brt(144, "") + brt(132, "");
    std::string sst = brt(159, Bytes()
                                   .u32(static_cast<std::uint32_t>(shared.size()))
                                   .u32(static_cast<std::uint32_t>(shared.size()))
                                   .str());
    for (const auto& s : shared) {
        sst += brt(19, Bytes().u8(0).str() + wide_string(s));
    }
    // The two relationship parts must stay first: the corruption test skips indexes 0 and 1 when
    // it picks a part to damage.
    return {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel_ns +
             "/officeDocument\" Target=\"xl/workbook.bin\"/>"
             "</Relationships>"},
        {"xl/_rels/workbook.bin.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel_ns +
             "/worksheet\" Target=\"worksheets/sheet1.bin\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             rel_ns +
             "/styles\" Target=\"styles.bin\"/>"
             "<Relationship Id=\"rId3\" Type=\"" +
             rel_ns + "/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>"},
        {"xl/workbook.bin", book},
        {"xl/styles.bin", styles_records},
        {"xl/sharedStrings.bin", sst},
        {"xl/worksheets/sheet1.bin",
         brt(129, "") + brt(145, "") + sheet_records + brt(146, "") + brt(130, "")},
    };
}

// BIFF12 cell records carry no row number; they belong to the row header that precedes them.
inline std::string row_header(std::uint32_t row) {
    return brt(0, Bytes().u32(row).raw(std::string(13, '\0')).str());
}

inline std::string cell_prefix(std::uint32_t col, std::uint32_t style) {
    return Bytes().u32(col).u32(style).str();
}

} // namespace workbook_test
