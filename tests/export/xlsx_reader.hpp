/*
 * Turns an xlsx package into plain sheets, cells and styles with 0-based positions. The order
 * inside read matters: relationships are needed to find the sheet parts, and shared strings must
 * be loaded before the sheets, whose cells are resolved as they close. The XML parts go through
 * detail::parse, each with its own Handler whose callbacks keep their state in local variables.
 * Styles and shared strings may be absent, but a missing relationships, workbook or sheet part
 * ends the read with nullopt.
 */
#pragma once
// A small xlsx reader for tests, independent of the writer: the package is opened with minizip
// and its parts parsed with expat, following the workbook's relationships as a spreadsheet would.
#include <expat.h>
#include <unzip.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx_test {

struct Cell {
    std::string type; // the "t" attribute: "n" when absent, "b", "inlineStr", "s", "str", ...
    int style = 0;
    std::string value; // the number's or boolean's text, or the string itself
};

struct Sheet {
    std::string name;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> cells; // (row, column), 0-based
    // Unset without a frozen pane; 0 when only columns are frozen.
    std::optional<std::uint32_t> frozen_rows;
    std::map<std::uint32_t, double> widths; // column (0-based) -> width set by a <col> element
    // Highest row with a cell element, counted even where keep dropped the cells; 0 also for a
    // sheet with no cells.
    std::uint32_t max_row = 0;
    // Returns null for a position with no stored cell, whether the file lacks it or keep rejected
    // its row. The pointer leads into cells and holds while that entry exists.
    const Cell* at(std::uint32_t row, std::uint32_t col) const {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
};

struct Style {
    std::string number_format; // the format code, "" for General
    bool bold = false;
};

struct Workbook {
    std::vector<Sheet> sheets;
    std::vector<Style> styles; // by cellXfs index
    const Style& style(const Cell& cell) const { return styles.at(static_cast<std::size_t>(cell.style)); }
};

namespace detail {

inline std::optional<std::string> read_part(unzFile zip, const std::string& name) {
    if (unzLocateFile(zip, name.c_str(), 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    unzCloseCurrentFile(zip);
    return out;
}

struct Handler {
    std::function<void(std::string_view, const char**)> start;
    std::function<void(std::string_view)> end;
    std::function<void(std::string_view)> chars;
};

inline bool parse(const std::string& xml, Handler& h) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &h);
    // Expat takes plain function pointers, so these lambdas capture nothing and get the Handler
    // back from the user data pointer.
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char** atts) {
            auto* hh = static_cast<Handler*>(u);
            if (hh->start) {
                hh->start(name, atts);
            }
        },
        [](void* u, const XML_Char* name) {
            auto* hh = static_cast<Handler*>(u);
            if (hh->end) {
                hh->end(name);
            }
        });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
        auto* hh = static_cast<Handler*>(u);
        if (hh->chars) {
            hh->chars(std::string_view(s, static_cast<std::size_t>(len)));
        }
    });
    // The final 1 says that the whole document is in this call, so an element left open is an
    // error.
    const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// Expat passes names and values in turn, ended by a null pointer, hence the step of 2. A missing
// attribute gives an empty string, the same as one set to nothing.
inline std::string attr(const char** atts, std::string_view key) {
    for (int i = 0; atts[i]; i += 2) {
        if (key == atts[i]) {
            return atts[i + 1];
        }
    }
    return {};
}

// Turns a reference such as AB12 into 0-based (row, column). Letters count from 1 to 26: A gives
// 1, then B gives 1 * 26 + 2 = 28, so the column is 27 and the row 11. Letters and digits must
// both be present, since 1 is subtracted from each number.
inline std::pair<std::uint32_t, std::uint32_t> cell_ref(std::string_view ref) {
    std::uint32_t col = 0, row = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        col = col * 26 + static_cast<std::uint32_t>(ref[i] - 'A' + 1);
    }
    for (; i < ref.size(); ++i) {
        row = row * 10 + static_cast<std::uint32_t>(ref[i] - '0');
    }
    return {row - 1, col - 1};
}

} // namespace detail

// Reads every sheet of the workbook; nullopt when the file is not a readable xlsx package. `keep`
// chooses the rows whose cells are kept (by sheet index and row), so huge sheets stay cheap.
inline std::optional<Workbook> read(const std::string& path,
                                    const std::function<bool(std::size_t, std::uint32_t)>& keep = {}) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return std::nullopt;
    }
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};
    using namespace detail;

    Workbook book;
    // Relationships of the workbook: id -> part.
    std::map<std::string, std::string> rels;
    auto rels_xml = read_part(zip, "xl/_rels/workbook.xml.rels");
    if (!rels_xml) {
        return std::nullopt;
    }
    Handler rh;
    rh.start = [&](std::string_view name, const char** a) {
        if (name == "Relationship") {
            rels[attr(a, "Id")] = attr(a, "Target");
        }
    };
    if (!parse(*rels_xml, rh)) {
        return std::nullopt;
    }

    // Styles: number formats, fonts and the cell formats that combine them.
    std::map<int, std::string> formats{{14, "m/d/yyyy"}, {22, "m/d/yyyy h:mm"}};
    std::vector<bool> bold_fonts;
    if (auto styles = read_part(zip, "xl/styles.xml")) {
        bool in_fonts = false, in_xfs = false;
        Handler sh;
        // Elements named font and xf also occur in other sections, such as xf in cellStyleXfs, and
        // counting those would shift the indexes in use. The flags prevent that. Fonts precede
        // cellXfs in the part, so bold_fonts is complete when an xf is read.
        sh.start = [&](std::string_view name, const char** a) {
            if (name == "numFmt") {
                formats[std::stoi(attr(a, "numFmtId"))] = attr(a, "formatCode");
            } else if (name == "fonts") {
                in_fonts = true;
            } else if (name == "cellXfs") {
                in_xfs = true;
            } else if (in_fonts && name == "font") {
                bold_fonts.push_back(false);
            } else if (in_fonts && name == "b") {
                bold_fonts.back() = true;
            } else if (in_xfs && name == "xf") {
                Style s;
                const int fmt = std::stoi(attr(a, "numFmtId").empty() ? "0" : attr(a, "numFmtId"));
                s.number_format = fmt == 0 ? "" : formats[fmt];
                const int font = std::stoi(attr(a, "fontId").empty() ? "0" : attr(a, "fontId"));
                s.bold =
                    font < static_cast<int>(bold_fonts.size()) && bold_fonts[static_cast<std::size_t>(font)];
                book.styles.push_back(s);
            }
        };
        sh.end = [&](std::string_view name) {
            if (name == "fonts") {
                in_fonts = false;
            }
            if (name == "cellXfs") {
                in_xfs = false;
            }
        };
        if (!parse(*styles, sh)) {
            return std::nullopt;
        }
    }
    if (book.styles.empty()) {
        // Cells without a style use index 0, which has to exist for Workbook::style.
        book.styles.push_back({});
    }

    std::vector<std::string> shared;
    if (auto sst = read_part(zip, "xl/sharedStrings.xml")) {
        bool in_t = false;
        Handler h;
        h.start = [&](std::string_view name, const char**) {
            if (name == "si") {
                // Rich text splits one string into several t elements, so an entry is opened per
                // si and the pieces are appended to it.
                shared.emplace_back();
            }
            if (name == "t") {
                in_t = true;
            }
        };
        h.end = [&](std::string_view name) {
            if (name == "t") {
                in_t = false;
            }
        };
        h.chars = [&](std::string_view s) {
            if (in_t) {
                shared.back().append(s);
            }
        };
        parse(*sst, h);
    }

    auto wb = read_part(zip, "xl/workbook.xml");
    if (!wb) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> sheet_parts;
    Handler wh;
    wh.start = [&](std::string_view name, const char** a) {
        if (name == "sheet") {
            // Expat runs without namespace handling here, so the attribute is looked up with its
            // prefix as written. The order of these entries becomes the sheet index passed to
            // keep.
            sheet_parts.emplace_back(attr(a, "name"), rels[attr(a, "r:id")]);
        }
    };
    if (!parse(*wb, wh)) {
        return std::nullopt;
    }

    for (const auto& [name, target] : sheet_parts) {
        // A target with a leading slash counts from the package root, and zip names carry no such
        // slash. Others are relative to xl: worksheets/sheet1.xml becomes
        // xl/worksheets/sheet1.xml.
        auto xml = read_part(zip, target.starts_with("/") ? target.substr(1) : "xl/" + target);
        if (!xml) {
            return std::nullopt;
        }
        Sheet sheet;
        sheet.name = name;
        Cell current;
        std::pair<std::uint32_t, std::uint32_t> where{};
        bool in_value = false, in_cell = false;
        Handler h;
        h.start = [&](std::string_view el, const char** a) {
            if (el == "c") {
                in_cell = true;
                current = Cell{};
                current.type = attr(a, "t").empty() ? "n" : attr(a, "t");
                const std::string s = attr(a, "s");
                current.style = s.empty() ? 0 : std::stoi(s);
                where = cell_ref(attr(a, "r"));
            } else if (in_cell && (el == "v" || el == "t")) {
                // v holds numbers and indexes, t inline text. A formula's f element is not
                // collected, so its source does not mix with the value.
                in_value = true;
            } else if (el == "col") {
                const auto first = static_cast<std::uint32_t>(std::stoul(attr(a, "min")));
                const auto last = static_cast<std::uint32_t>(std::stoul(attr(a, "max")));
                const std::string width = attr(a, "width");
                // One col element can cover a range: min 2 and max 4 set the 0-based columns 1 to
                // 3. Without a width nothing is stored.
                for (std::uint32_t c = first; c <= last && !width.empty(); ++c) {
                    sheet.widths[c - 1] = std::stod(width);
                }
            } else if (el == "pane" && attr(a, "state") == "frozen") {
                const std::string y = attr(a, "ySplit");
                sheet.frozen_rows = y.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(y));
            }
        };
        h.end = [&](std::string_view el) {
            if (el == "v" || el == "t") {
                in_value = false;
            }
            if (el == "c") {
                in_cell = false;
                if (current.type == "s") {
                    // The value read so far is an index into the shared strings. Retyping the cell
                    // as inlineStr lets tests treat both ways of storing text alike.
                    current.value = shared.at(std::stoul(current.value));
                    current.type = "inlineStr";
                }
                sheet.max_row = std::max(sheet.max_row, where.first);
                // The sheet is added to book only after parsing, so the current size is its own
                // index.
                if (!keep || keep(book.sheets.size(), where.first)) {
                    sheet.cells[where] = current;
                }
            }
        };
        h.chars = [&](std::string_view s) {
            if (in_value) {
                // Expat may deliver one text in several calls, so pieces are appended rather than
                // assigned.
                current.value.append(s);
            }
        };
        if (!parse(*xml, h)) {
            return std::nullopt;
        }
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

} // namespace xlsx_test
