/*
 * Reads xlsx packages. open_xlsx checks the main part, parses it for sheet names, relationship ids
 * and the date system, and builds the workbook object. That object fills the shared string and
 * style tables in load_parts and hands out streaming sheet sources from make_source. A sheet
 * source is both a pull reader and an XML handler: next() runs the parser, the callbacks fill the
 * caller's row, and the end of a row pauses the parser so that next() can return. The tables must
 * be filled before cells are read, because cells refer to them by index.
 */
#include "base/error.hpp"
#include "workbook/cell_values.hpp"
#include "workbook/formats.hpp"
#include "workbook/package_workbook.hpp"
#include "workbook/xml_stream.hpp"

#include <charconv>
#include <cstring>

namespace workbook::detail {
namespace {

// Accepts only a whole string of decimal digits that fits 32 bits: null, "", " 5", "+5" and
// "4294967296" all return false. "7x" returns false as well, but from_chars has by then stored 7,
// so out cannot be relied on after a failure.
bool parse_u32(const char* text, std::uint32_t& out) {
    if (text == nullptr) {
        return false;
    }
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

bool xml_true(const char* value) {
    return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

class WorkbookHandler final : public XmlHandler {
  public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;

    void start(std::string_view name, const char** attributes) override {
        if (name == "workbookPr") {
            // Without the attribute xml_true gets null and the 1900 date system stays in force.
            date1904 = xml_true(attribute(attributes, "date1904"));
        } else if (name == "sheet") {
            const char* sheet_name = attribute(attributes, "name");
            const char* rel = nullptr;
            // The relationship id is the namespaced "r:id", not the plain "sheetId".
            for (const char** a = attributes; a[0] != nullptr; a += 2) {
                if (std::strchr(a[0], ':') != nullptr && local_name(a[0]) == "id") {
                    rel = a[1];
                }
            }
            // An entry needs both the name and the relationship id; a sheet element that lacks
            // either is dropped without an error.
            if (sheet_name != nullptr && rel != nullptr) {
                sheets.push_back({sheet_name, rel});
            }
        }
    }
    void end(std::string_view) override {}
};

// Builds the table that a cell's style number indexes. Formats are stored under their stated id,
// while styles take their number from their position in cellXfs.
class StylesHandler final : public XmlHandler {
  public:
    explicit StylesHandler(StyleTable& table) : table(table) {}
    StyleTable& table;

    void start(std::string_view name, const char** attributes) override {
        if (name == "numFmt") {
            std::uint32_t id = 0;
            const char* code = attribute(attributes, "formatCode");
            if (parse_u32(attribute(attributes, "numFmtId"), id) && code != nullptr) {
                table.define_format(id, code);
            }
        } else if (name == "cellXfs") {
            // The xf elements in cellStyleXfs have the same name, and adding those too would shift
            // the style numbers that cells use.
            in_cell_xfs_ = true;
        } else if (name == "xf" && in_cell_xfs_) {
            std::uint32_t id = 0;
            // The result is ignored on purpose: a missing numFmtId leaves id at 0, and the style
            // must be added anyway. Skipping the second of three xf elements would move the third
            // from index 2 to index 1.
            parse_u32(attribute(attributes, "numFmtId"), id);
            table.add_style(id);
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") {
            in_cell_xfs_ = false;
        }
    }

  private:
    bool in_cell_xfs_ = false;
};

// Text of <si> items: the <t> of the item and of its rich-text runs, never the phonetic guide.
class SharedStringsHandler final : public XmlHandler {
  public:
    explicit SharedStringsHandler(SharedStrings& strings) : strings(strings) {}
    SharedStrings& strings;

    void start(std::string_view name, const char**) override {
        if (name == "si") {
            current_.clear();
            in_item_ = true;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && in_item_ && phonetic_ == 0) {
            in_text_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "si") {
            // Decoding waits for the end of the item, because expat may deliver text in pieces and
            // cut an escape in two.
            decode_escapes(current_);
            // An item without text is added as an empty string, since cells refer to items by
            // position.
            strings.add(current_);
            in_item_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "t") {
            in_text_ = false;
        }
    }
    void text(std::string_view t) override {
        if (in_text_) {
            current_ += t;
        }
    }

  private:
    std::string current_;
    bool in_item_ = false;
    bool in_text_ = false;
    int phonetic_ = 0;
};

// Decides how finish_cell reads the collected text. SharedString text is an index into the string
// table, whereas FormulaString and InlineString carry the text itself.
enum class CellType : std::uint8_t {
    Number,
    SharedString,
    FormulaString,
    InlineString,
    Boolean,
    Error,
    Date
};

// A missing type, "n" and an unknown type all give Number, so an unknown type with non-numeric
// text is reported as an error by finish_cell.
CellType cell_type(const char* t) {
    if (t == nullptr) {
        return CellType::Number;
    }
    const std::string_view v(t);
    if (v == "s") {
        return CellType::SharedString;
    }
    if (v == "str") {
        return CellType::FormulaString;
    }
    if (v == "inlineStr") {
        return CellType::InlineString;
    }
    if (v == "b") {
        return CellType::Boolean;
    }
    if (v == "e") {
        return CellType::Error;
    }
    if (v == "d") {
        return CellType::Date;
    }
    return CellType::Number;
}

// Turns parser callbacks into rows. in_data_, in_row_ and in_cell_ track the nesting, so a v
// outside a cell is ignored. The column, type, style and text of the open cell wait in members
// until its end tag, when the text is complete.
class XlsxSheetSource final : public CellSource, public XmlHandler {
  public:
    XlsxSheetSource(ZipEntryReader reader, BookParts parts)
        : parts_(std::move(parts)), xml_(std::move(reader), *this) {}

    // Parses up to the next row end tag, where end() pauses the parser. The row pointer is renewed
    // before parsing resumes, so callers may pass a different buffer each time. When the sheet
    // runs out, nothing sets row_done_ and the result is false. A fail() in a callback comes back
    // as the error of run().
    std::expected<bool, std::string> next(RowBuffer& row) override {
        row_ = &row;
        row_done_ = false;
        TRY(xml_.run());
        return row_done_;
    }

    // Empty until next() has parsed past the dimension element. The number is what the file states
    // and is not compared with the rows actually read.
    std::optional<std::uint32_t> stated_last_row() const override { return stated_last_row_; }

    void start(std::string_view name, const char** attributes) override {
        if (name == "sheetData") {
            in_data_ = true;
        } else if (!in_data_) {
            if (name == "dimension") {
                read_dimension(attributes);
            }
            return;
        } else if (name == "row") {
            std::uint32_t r = 0;
            const char* attr = attribute(attributes, "r");
            if (attr != nullptr) {
                if (!parse_u32(attr, r) || r == 0 || r > max_rows) {
                    return stream().fail(std::string("invalid row number '") + attr + "'");
                }
                // Row numbers in the file start at 1 and the index at 0: r="5" gives 4, and a
                // following row without r gives 5, which is sheet row 6.
                row_index_ = r - 1;
            } else {
                // The index starts at the largest 32-bit value, so a first row without r wraps
                // around to 0.
                ++row_index_;
                if (row_index_ >= max_rows) {
                    return stream().fail("the sheet has more rows than a worksheet can hold");
                }
            }
            row_->reset(row_index_);
            next_column_ = 0;
            // Set only after the row number has passed its checks. Expat still reports the end of
            // an empty row element after fail(), and end() must not take that for a finished row.
            in_row_ = true;
        } else if (name == "c" && in_row_) {
            start_cell(attributes);
        } else if (in_cell_) {
            if (name == "v") {
                has_value_ = true;
                // Text is collected only between the start and end of v or t, which keeps formula
                // source in f out of the value.
                capture_ = true;
            } else if (name == "is") {
                has_inline_ = true;
            } else if (name == "rPh") {
                ++phonetic_;
            } else if (name == "t" && has_inline_ && phonetic_ == 0) {
                capture_ = true;
            }
        }
    }

    void end(std::string_view name) override {
        if (!in_data_) {
            return;
        }
        if (name == "v" || name == "t") {
            capture_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "c" && in_cell_) {
            in_cell_ = false;
            finish_cell();
        } else if (name == "row" && in_row_) {
            in_row_ = false;
            row_done_ = true;
            // Only the parser stops here. Bytes it has already buffered are handled when next()
            // calls run() again.
            stream().pause();
        } else if (name == "sheetData") {
            in_data_ = false;
        }
    }

    void text(std::string_view t) override {
        if (capture_) {
            // Tested before appending, so text_ does not grow past the limit; a total of exactly
            // 1,310,680 bytes still passes.
            if (text_.size() + t.size() > max_cell_text) {
                return stream().fail("a cell holds more text than a worksheet allows");
            }
            text_ += t;
        }
    }

  private:
    // Ten times Excel's 32,767 characters of four bytes each: room for any real cell.
    static constexpr std::size_t max_cell_text = 1310680;

    // Opens a cell and clears what the previous one left behind. One pass over the attributes
    // takes the place of three separate lookups, which counts because this runs for every cell in
    // a row.
    void start_cell(const char** attributes) {
        const char* ref = nullptr;
        const char* type = nullptr;
        const char* style = nullptr;
        for (const char** a = attributes; a[0] != nullptr; a += 2) {
            const std::string_view n = local_name(a[0]);
            if (n == "r") {
                ref = a[1];
            } else if (n == "t") {
                type = a[1];
            } else if (n == "s") {
                style = a[1];
            }
        }
        if (ref != nullptr) {
            std::uint32_t r = 0;
            // Only the column is kept. The row part lands in r and is dropped, because the row
            // element has already set row_index_.
            if (!parse_cell_reference(ref, r, column_)) {
                return stream().fail(std::string("invalid cell reference '") + ref + "'");
            }
        } else {
            // A cell without a reference follows its predecessor: after "C7" column_ was 2, so
            // this cell gets 3, which is column D.
            column_ = next_column_;
            if (column_ >= max_columns) {
                return stream().fail("a row has more cells than a worksheet can hold");
            }
        }
        next_column_ = column_ + 1;
        type_ = cell_type(type);
        style_ = 0;
        if (style != nullptr && !parse_u32(style, style_)) {
            // parse_u32 may have stored leading digits before failing; without this, "7x" would
            // select style 7.
            style_ = 0;
        }
        text_.clear();
        has_value_ = false;
        has_inline_ = false;
        phonetic_ = 0;
        in_cell_ = true;
    }

    // "A1:H100" or a single "A1"; anything else states nothing.
    void read_dimension(const char** attributes) {
        const char* ref = attribute(attributes, "ref");
        if (ref == nullptr) {
            return;
        }
        std::string_view last(ref);
        if (const auto colon = last.find(':'); colon != std::string_view::npos) {
            // A range keeps its second corner: "A1:H100" leaves "H100", whose zero-based row 99 is
            // then stated as 100.
            last.remove_prefix(colon + 1);
        }
        std::uint32_t row = 0, column = 0;
        if (parse_cell_reference(last, row, column)) {
            stated_last_row_ = row + 1;
        }
    }

    // Tells a filled cell from a blank one. An empty v is enough for a formula string, which
    // becomes empty text, but a number, boolean, error or date without characters counts as blank.
    // So does a cell that carries only a style.
    bool stored_value() const {
        switch (type_) {
        case CellType::InlineString:
            return has_inline_ || has_value_;
        case CellType::SharedString:
        case CellType::FormulaString:
            return has_value_;
        default:
            return has_value_ && !text_.empty();
        }
    }

    void finish_cell() {
        if (!stored_value()) {
            return;
        }
        // When only the presence of cells is wanted, conversion is skipped, so a malformed value
        // raises no error in this mode.
        if (!row_->wants_values()) {
            row_->mark(column_);
            return;
        }
        Cell& cell = row_->add(column_);
        // Builds the cell name as a user sees it: column_ 1 and row_index_ 4 become B5.
        auto where = [this] { return column_name(column_) + std::to_string(row_index_ + 1); };
        switch (type_) {
        case CellType::Number: {
            // The style goes along with the text because a date in xlsx is usually stored as a
            // plain serial number, and only its number format tells it from an ordinary number.
            auto value = parse_number(text_, parts_.styles->style_class(style_), parts_.system);
            if (!value) {
                return stream().fail("cell " + where() + " holds '" + text_.substr(0, 40) +
                                     "', which is not a number");
            }
            cell = std::move(*value);
            break;
        }
        case CellType::SharedString: {
            std::uint32_t index = 0;
            // Indexes count from 0, so a table of 3 strings accepts 0 to 2. An empty v of this
            // type also arrives here and fails to parse.
            if (!parse_u32(text_.c_str(), index) || index >= parts_.strings->size()) {
                return stream().fail("cell " + where() + " refers to a shared string that does not exist");
            }
            cell = Text{std::string(parts_.strings->at(index))};
            break;
        }
        case CellType::FormulaString:
        case CellType::InlineString:
            decode_escapes(text_);
            cell = Text{text_};
            break;
        case CellType::Boolean:
            if (text_ == "1" || text_ == "true") {
                cell = true;
            } else if (text_ == "0" || text_ == "false") {
                cell = false;
            } else {
                return stream().fail("cell " + where() + " holds '" + text_.substr(0, 40) +
                                     "', which is not a boolean");
            }
            break;
        case CellType::Error:
            cell = ErrorValue{text_};
            break;
        case CellType::Date:
            // Text that yields no serial number keeps its written form instead of failing the
            // sheet.
            if (auto serial = iso_serial(text_, parts_.system)) {
                cell = DateTime{*serial, false, parts_.system};
            } else {
                cell = IsoDateTime{text_};
            }
            break;
        }
    }

    BookParts parts_;
    // Refers back to this object as its handler, so the source must stay at one address;
    // make_source builds it in place on the heap.
    XmlStream xml_;
    RowBuffer* row_ = nullptr;
    bool row_done_ = false;
    bool in_data_ = false;
    bool in_row_ = false;
    bool in_cell_ = false;
    bool capture_ = false;
    bool has_value_ = false;
    bool has_inline_ = false;
    int phonetic_ = 0;
    std::uint32_t row_index_ = static_cast<std::uint32_t>(-1);
    std::optional<std::uint32_t> stated_last_row_;
    std::uint32_t next_column_ = 0;
    std::uint32_t column_ = 0;
    std::uint32_t style_ = 0;
    CellType type_ = CellType::Number;
    std::string text_;
};

class XlsxWorkbook final : public PackageWorkbook {
  public:
    using PackageWorkbook::PackageWorkbook;

  protected:
    // Either part may be null, and then nothing is added to its table here. The prefixes on parse
    // errors tell which part was at fault.
    std::expected<void, std::string> load_parts(const Relationship* strings_part,
                                                const Relationship* styles_part, SharedStrings& strings,
                                                StyleTable& styles) override {
        if (strings_part != nullptr) {
            // The strings are streamed in pieces instead of being loaded whole like the styles, as
            // this part can grow with the data in the sheets.
            auto reader = TRY(zip().open_entry(strings_part->target, max_shared_strings_part));
            SharedStringsHandler handler(strings);
            XmlStream xml(std::move(reader), handler);
            // run() returns true only after a pause. This handler does not pause, so the first
            // successful call reaches the end and leaves the loop.
            while (true) {
                auto more = xml.run();
                if (!more) {
                    return std::unexpected("shared strings: " + more.error());
                }
                if (!*more) {
                    break;
                }
            }
        }
        if (styles_part != nullptr) {
            auto xml = TRY(zip().read_all(styles_part->target, max_small_part));
            StylesHandler handler(styles);
            if (auto parsed = parse_document(xml, handler); !parsed) {
                return std::unexpected("styles: " + parsed.error());
            }
        }
        return {};
    }

    std::unique_ptr<CellSource> make_source(ZipEntryReader reader, const BookParts& parts) override {
        return std::make_unique<XlsxSheetSource>(std::move(reader), parts);
    }
};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path) {
    auto zip = TRY(ZipArchive::open(path));
    auto main_part = TRY(office_document(zip, "xl/workbook.xml"));
    // Checked before parsing, because a binary part is not XML and would only produce a message
    // about malformed XML.
    if (main_part.ends_with(".bin")) {
        return std::unexpected("the package is an Excel binary workbook (xlsb), not xlsx");
    }
    auto xml = TRY(zip.read_all(main_part, max_small_part));
    WorkbookHandler book;
    if (auto parsed = parse_document(xml, book); !parsed) {
        return std::unexpected("workbook: " + parsed.error());
    }
    auto sheets = TRY(package_sheets(zip, main_part, book.sheets));
    // The archive is given away last, after package_sheets has finished with it.
    return std::make_unique<XlsxWorkbook>(std::move(zip), std::move(sheets.first), std::move(sheets.second),
                                          book.date1904 ? DateSystem::Excel1904 : DateSystem::Excel1900);
}

} // namespace workbook::detail
