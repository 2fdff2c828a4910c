/*
 * Builds, damages and reads back the workbooks that the tests hand to the reader. A test makes a
 * TempDir, packs literal parts with write_zip, and passes the path to read_sheet, which collects
 * the range and rows in a SheetContent. For damage tests, mutate changes either a finished file's
 * bytes or single parts before they are packed, and read_everything then reads whatever can still
 * be opened. Helpers that use ASSERT macros leave only themselves on failure, so the calling test
 * goes on after a failed fixture.
 */
#pragma once

// Helpers the workbook tests share: temporary files, zip packages built from literal parts, and
// reading a whole sheet through the public interface.

#include "base/error.hpp"
#include "workbook/workbook.hpp"

#include <minizip/zip.h>
#include <xlsxwriter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace workbook_test {

namespace fs = std::filesystem;

// The directory lives as long as the object, so a test has to keep it while it uses any path from
// file.
class TempDir {
  public:
    TempDir() {
        // The counter separates directories within one process and the process id separates test
        // binaries that run at the same time.
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("tessra-workbook-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path file(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

// Parts are stored in the order given. The size is passed as unsigned and zip64 is off for the
// entries, so a part has to stay below 4 GiB.
inline void write_zip(const fs::path& path, const Parts& parts, int method = Z_DEFLATED) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [name, data] : parts) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters because tests reuse a path: the tail of a longer earlier file must not
// survive.
inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fits element text and double-quoted attributes; an apostrophe passes unchanged, so it does not
// fit single-quoted ones. Text that is already escaped gets escaped again: &lt; becomes &amp;lt;.
inline std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The name is plain text that xlsx_parts escapes, whereas the other two fields go into the XML as
// they are.
struct XlsxSheetPart {
    std::string name;
    std::string sheet_data;     // the content of <sheetData>
    std::string dimension = {}; // the ref of a <dimension> element, written when not empty
};

// An xlsx package with the given sheets; shared strings and cell styles are optional.
inline Parts xlsx_parts(const std::vector<XlsxSheetPart>& sheets, const std::vector<std::string>& shared = {},
                        const std::string& styles_body = {}, bool date1904 = false) {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Parts parts;
    parts.emplace_back(
        "_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"rId1\" Type=\"" +
            rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    std::string book = "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel_ns + "\">";
    if (date1904) {
        book += "<workbookPr date1904=\"1\"/>";
    }
    book += "<sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Sheet i gets the id rId(i+1) in both the workbook and the relationships, and the file name
    // sheet(i+1).xml. The three must agree, since the relationship is the only link from a sheet's
    // name to its part.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string id = "rId" + std::to_string(i + 1);
        book += "<sheet name=\"" + xml_escape(sheets[i].name) + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns +
                "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
        parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                           "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns + "\">" +
                               (sheets[i].dimension.empty()
                                    ? std::string()
                                    : "<dimension ref=\"" + sheets[i].dimension + "\"/>") +
                               "<sheetData>" + sheets[i].sheet_data + "</sheetData></worksheet>");
    }
    book += "</sheets></workbook>";
    // The ids rIdS and rIdT cannot collide with the numbered sheet ids. Both parts are written
    // even when the caller gives no strings or styles, so these targets exist in each package.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rIdT\" Type=\"" + rel_ns +
            "/styles\" Target=\"styles.xml\"/></Relationships>";
    std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">";
    for (const auto& s : shared) {
        // An entry that starts with < is taken as finished markup, which allows rich text runs.
        // Other entries are escaped and marked to preserve space, so leading and trailing blanks
        // survive.
        sst += s.starts_with("<") ? "<si>" + s + "</si>"
                                  : "<si><t xml:space=\"preserve\">" + xml_escape(s) + "</t></si>";
    }
    sst += "</sst>";
    parts.emplace_back("xl/workbook.xml", book);
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    parts.emplace_back("xl/sharedStrings.xml", sst);
    parts.emplace_back("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + ns + "\">" +
                                            styles_body + "</styleSheet>");
    return parts;
}

// Rows and cells are counted from the start of the range, so rows[0][0] is the range's first cell
// and not necessarily A1.
struct SheetContent {
    workbook::UsedRange range;
    std::vector<std::vector<workbook::Cell>> rows;
};

// Any failure, in opening the sheet or in a later row, ends the read through TRY and drops the
// rows gathered so far. The caller gets a whole sheet or an error.
inline std::expected<SheetContent, std::string> read_sheet(workbook::Workbook& book, std::size_t index) {
    auto sheet = TRY(book.open_sheet(index));
    SheetContent content{(sheet)->range(), {}};
    std::vector<workbook::Cell> row;
    while (true) {
        auto more = TRY((sheet)->next_row(row));
        if (!more) {
            break;
        }
        // The row is copied because the same vector is handed to next_row again.
        content.rows.push_back(row);
    }
    return content;
}

// The book stays alive until the inner call returns, so the sheet is closed before its book.
inline std::expected<SheetContent, std::string> read_sheet(const fs::path& path, std::size_t index = 0) {
    auto book = TRY(workbook::open(path));
    return read_sheet(*book, index);
}

inline std::vector<std::string> row_texts(const std::vector<workbook::Cell>& row) {
    std::vector<std::string> out;
    for (const auto& c : row) {
        out.push_back(workbook::to_text(c));
    }
    return out;
}

// Opens a damaged file and reads every sheet; the only requirement is an orderly answer.
inline void read_everything(const fs::path& path) {
    auto book = workbook::open(path);
    if (!book) {
        return;
    }
    // A sheet that fails does not stop the loop; the remaining ones are still read.
    for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i) {
        (void)read_sheet(**book, i);
    }
}

// Mutations of a file's bytes: flipped bits, overwritten runs, truncation, and a cut run.
inline std::string mutate(std::string bytes, std::mt19937& rng) {
    // Without this check the upper bound of the distribution, size minus one, would wrap around
    // for an empty string.
    if (bytes.empty()) {
        return bytes;
    }
    std::uniform_int_distribution<std::size_t> pos(0, bytes.size() - 1);
    switch (rng() % 4) {
    case 0:
        // One to eight single-bit flips. Two may hit the same bit and cancel out, so the result
        // can equal the input.
        for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n; ++k) {
            bytes[pos(rng)] ^= static_cast<char>(1u << (rng() % 8));
        }
        break;
    case 1: {
        const std::size_t at = pos(rng);
        // The end is drawn anew on each pass, so the run is between 1 and 16 bytes long and never
        // leaves the data. About a quarter of its bytes are forced to 0xFF.
        for (std::size_t k = at; k < std::min(bytes.size(), at + 1 + rng() % 16); ++k) {
            bytes[k] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        }
        break;
    }
    case 2:
        // The new length is at most size minus one, so something is always lost, possibly
        // everything.
        bytes.resize(pos(rng));
        break;
    default: {
        const std::size_t at = pos(rng);
        // Removes 1 to 64 bytes, fewer near the end, which shifts all that follows and breaks
        // stored offsets.
        bytes.erase(at, std::min<std::size_t>(bytes.size() - at, 1 + rng() % 64));
        break;
    }
    }
    return bytes;
}

// A long sheet made by the xlsx generator: an id, a date and a text per row.
inline void write_long_xlsx(const fs::path& path, int rows) {
    lxw_workbook_options options{};
    // In this mode the library writes rows out as it goes instead of holding the sheet in memory,
    // so cells must be written in row order, as the loop does.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Long");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    worksheet_write_string(sheet, 0, 0, "id", nullptr);
    worksheet_write_string(sheet, 0, 1, "day", nullptr);
    worksheet_write_string(sheet, 0, 2, "label", nullptr);
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 0, r, nullptr);
        // The serials stay between 45000 and 45364, a year of valid dates however long the sheet
        // is. With the header, the sheet has one row more than asked for.
        worksheet_write_number(sheet, static_cast<lxw_row_t>(r), 1, 45000 + r % 365, date);
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), 2, ("row " + std::to_string(r)).c_str(),
                               nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

} // namespace workbook_test
