/*
 * Reads OpenDocument spreadsheets, in which one content.xml holds all the sheets as top-level
 * tables. Opening checks the manifest for encryption and then collects the table names with a
 * light markup scan. Reading a sheet parses content.xml again from its start and skips to the
 * table whose position matches the sheet's index, so the scan and the parser must count tables
 * alike. Parser events gather the cells of one row, the end of a row with values pauses the
 * parser, and the consumer then draws that row as many times as it repeats before parsing goes on.
 */
#include "base/error.hpp"
#include "workbook/cell_values.hpp"
#include "workbook/formats.hpp"
#include "workbook/ooxml_package.hpp"
#include "workbook/sheet_stream.hpp"
#include "workbook/xml_stream.hpp"

#include <charconv>
#include <cstring>

namespace workbook::detail {
namespace {

constexpr std::uint64_t max_content_part = 2ull << 30;
// Repetition lets a few bytes stand for millions of cells; real documents repeat filled cells
// sparingly, so this many repeated copies is beyond any of them.
constexpr std::uint64_t max_repeated_cells = 64ull << 20;
// Limits the text gathered for one cell, and also the number of spaces that a single space element
// may add.
constexpr std::size_t max_cell_text = 1310680;

// Text that is not wholly a positive number that fits counts as one: "3" gives 3, while "0", "3x"
// and "" give 1. The result is thus at least 1, which the code that subtracts one from it relies
// on.
std::uint64_t repeat_value(const char* value) {
    std::uint64_t n = 0;
    const char* end = value + std::strlen(value);
    const auto r = std::from_chars(value, end, n);
    if (r.ec != std::errc() || r.ptr != end || n == 0) {
        return 1;
    }
    return n;
}

std::uint64_t repeat_count(const char** attributes, std::string_view name) {
    const char* value = attribute(attributes, name);
    return value == nullptr ? 1 : repeat_value(value);
}

// The value types a cell can declare, each with the attribute that holds its value (float,
// percentage and currency share one).
enum class ValueKind : std::uint8_t { Number, Date, Time, Boolean, String, Other };
// Indexed by ValueKind, so the order must match the enumerators before Other, which has no slot
// here.
constexpr std::string_view value_attributes[] = {"value", "date-value", "time-value", "boolean-value",
                                                 "string-value"};

// An empty or unknown type becomes Other, and such a cell takes its value from its paragraph text.
ValueKind value_kind(std::string_view type) {
    if (type == "float" || type == "percentage" || type == "currency") {
        return ValueKind::Number;
    }
    if (type == "date") {
        return ValueKind::Date;
    }
    if (type == "time") {
        return ValueKind::Time;
    }
    if (type == "boolean") {
        return ValueKind::Boolean;
    }
    if (type == "string") {
        return ValueKind::String;
    }
    return ValueKind::Other;
}

// Looks for an encryption-data element at any depth of the manifest; a single one marks the whole
// document as encrypted.
class ManifestHandler final : public XmlHandler {
  public:
    bool encrypted = false;
    void start(std::string_view name, const char**) override {
        if (name == "encryption-data") {
            encrypted = true;
        }
    }
    void end(std::string_view) override {}
};

// Collects names through the full parser. A table nested in another is not a sheet, so names are
// taken at depth zero alone, and a table without a name still adds an empty one to keep positions
// and sheet indices in step.
class TableNamesHandler final : public XmlHandler {
  public:
    std::vector<std::string> names;
    void start(std::string_view name, const char** attributes) override {
        if (name == "table") {
            if (table_depth_++ == 0) {
                const char* n = attribute(attributes, "name");
                names.emplace_back(n != nullptr ? n : "");
            }
        }
    }
    void end(std::string_view name) override {
        if (name == "table") {
            --table_depth_;
        }
    }

  private:
    int table_depth_ = 0;
};

// The sheet names are the names of the top-level tables, and the tables hold every cell, so finding
// them means going through the whole content. A full XML parse of it costs as much as reading a
// sheet; this scan only looks at markup: the tags, skipping comments, CDATA sections, processing
// instructions and quoted attribute values (where '>' may stand unescaped). It takes the document
// for well-formed: whatever is wrong with it is found by the parse that reads the sheet.
class TableNameScan {
  public:
    // In document order, so that a name's position is the table index that OdsSheetSource looks
    // for.
    std::vector<std::string> names;

    // Scans `data` from `at`; answers where the unfinished markup at its end begins (data.size()
    // when none), so that the caller keeps that much for the next call.
    std::size_t scan(std::string_view data, std::size_t at) {
        while (true) {
            const std::size_t open = data.find('<', at);
            if (open == std::string_view::npos) {
                return data.size();
            }
            // A lone '<' at the end of the data does not tell yet what kind of markup it opens.
            if (open + 1 >= data.size()) {
                return open;
            }
            if (data[open + 1] != '!' && data[open + 1] != '?') {
                // A tag: no '<' stands inside one, not even in a quoted value, so any other than
                // a table's is passed over once its name is read.
                std::size_t i = open + (data[open + 1] == '/' ? 2 : 1);
                const std::size_t name_start = i;
                while (i < data.size() && !is_space(data[i]) && data[i] != '/' && data[i] != '>') {
                    ++i;
                }
                // The name may go on in the next chunk: "<tab" could still become a table tag, so
                // the tag is kept for the next call.
                if (i == data.size()) {
                    return open;
                }
                if (local_name(data.substr(name_start, i - name_start)) != "table") {
                    at = i;
                    continue;
                }
            }
            const std::size_t end = markup_end(data, open);
            if (end == std::string_view::npos) {
                // Nothing of the unfinished markup has been handed to tag() yet, so scanning it
                // again with more data does not count a table twice.
                return open;
            }
            tag(data.substr(open, end - open));
            at = end;
        }
    }

  private:
    // One past the end of the markup that starts at `open`; npos when it runs past the data.
    static std::size_t markup_end(std::string_view data, std::size_t open) {
        const std::string_view rest = data.substr(open);
        auto after = [&](std::string_view head, std::string_view close) -> std::size_t {
            if (rest.size() < head.size()) {
                return std::string_view::npos;
            }
            // The search starts behind the opening, so that the dashes of "<!-->" are not taken
            // for the closing of the comment.
            const std::size_t at = rest.find(close, head.size());
            return at == std::string_view::npos ? at : open + at + close.size();
        };
        // An opening cut short by the end of the data, such as "<!-", comes here too; after()
        // finds it shorter than the full opening and answers npos, which asks for more data.
        if (rest.starts_with("<!--") || std::string_view("<!--").starts_with(rest)) {
            return after("<!--", "-->");
        }
        if (rest.starts_with("<![CDATA[") || std::string_view("<![CDATA[").starts_with(rest)) {
            return after("<![CDATA[", "]]>");
        }
        if (rest.starts_with("<?")) {
            return after("<?", "?>");
        }
        char quote = 0;
        // Looks for the closing '>' outside quotes, so name="a>b" does not end the tag early. A
        // quote of the other kind inside a value is plain text.
        for (std::size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return open + i + 1;
            }
        }
        return std::string_view::npos;
    }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Takes complete markup and keeps the nesting depth. Comments, CDATA sections and processing
    // instructions arrive here as well and are dropped at once.
    void tag(std::string_view markup) {
        if (markup.size() < 3 || markup[1] == '!' || markup[1] == '?') {
            return;
        }
        const bool closing = markup[1] == '/';
        std::size_t i = closing ? 2 : 1;
        const std::size_t name_start = i;
        while (i < markup.size() && !is_space(markup[i]) && markup[i] != '/' && markup[i] != '>') {
            ++i;
        }
        if (local_name(markup.substr(name_start, i - name_start)) != "table") {
            return;
        }
        if (closing) {
            --depth_;
            return;
        }
        // A tag ending in "/>" has no closing tag to lower the depth again; counting it would make
        // the tables after it look nested and lose their names.
        const bool empty = markup.size() >= 2 && markup[markup.size() - 2] == '/';
        if (depth_ == 0) {
            names.push_back(name_attribute(markup.substr(i)));
        }
        if (!empty) {
            ++depth_;
        }
    }

    // The value of the attribute whose local name is "name", with its references resolved and its
    // white space normalized as an XML parser gives it.
    static std::string name_attribute(std::string_view attributes) {
        // Walks the name and value pairs in order and steps over foreign values whole, so text
        // inside a quoted value is never taken for an attribute. It gives an empty string at the
        // end of the tag or where a pair is not well formed.
        std::size_t i = 0;
        while (i < attributes.size()) {
            while (i < attributes.size() && is_space(attributes[i])) {
                ++i;
            }
            const std::size_t name_start = i;
            while (i < attributes.size() && attributes[i] != '=' && !is_space(attributes[i]) &&
                   attributes[i] != '>' && attributes[i] != '/') {
                ++i;
            }
            const std::string_view name = attributes.substr(name_start, i - name_start);
            while (i < attributes.size() && is_space(attributes[i])) {
                ++i;
            }
            if (i >= attributes.size() || attributes[i] != '=') {
                return {};
            }
            ++i;
            while (i < attributes.size() && is_space(attributes[i])) {
                ++i;
            }
            if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) {
                return {};
            }
            const char quote = attributes[i++];
            const std::size_t close = attributes.find(quote, i);
            if (close == std::string_view::npos) {
                return {};
            }
            if (local_name(name) == "name") {
                return resolved(attributes.substr(i, close - i));
            }
            i = close + 1;
        }
        return {};
    }

    static std::string resolved(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            // A carriage return and line feed pair becomes one space, not two. Only literal white
            // space is changed: a line feed written as &#10; goes through the reference code below
            // and stays a line feed.
            if (c == '\r') {
                if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                    ++i;
                }
                out += ' ';
                continue;
            }
            if (c == '\t' || c == '\n') {
                out += ' ';
                continue;
            }
            const std::size_t semi = c == '&' ? raw.find(';', i) : std::string_view::npos;
            if (semi == std::string_view::npos) {
                out += c;
                continue;
            }
            const std::string_view ref = raw.substr(i + 1, semi - i - 1);
            static constexpr std::pair<std::string_view, char> named[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& [entity, ch] : named) {
                if (ref == entity) {
                    out += ch;
                    done = true;
                }
            }
            if (!done && ref.size() > 1 && ref[0] == '#') {
                // Hexadecimal and decimal references are both read: &#x41; and &#65; each give
                // "A".
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                std::uint32_t cp = 0;
                const auto r =
                    std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                // The digits must parse to their very end and give a code point from 1 to
                // 0x10FFFF.
                if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && cp > 0 &&
                    cp <= 0x10FFFF) {
                    append_utf8(out, cp);
                    done = true;
                }
            }
            // An unknown reference is kept as written: the '&' goes out here and the characters
            // after it follow one by one.
            if (!done) {
                out += c;
                continue;
            }
            // Moves to the semicolon; the loop's own step then passes it, so "A&amp;B" becomes
            // "A&B".
            i = semi;
        }
        return out;
    }

    int depth_ = 0;
};

// The names of the top-level tables of content.xml, by the markup scan; a content in which the scan
// finds no table at all goes through the parser, which then says what is wrong with it, if anything.
std::expected<std::vector<std::string>, std::string> table_names(const ZipArchive& zip) {
    constexpr std::size_t chunk = 1 << 20;
    constexpr std::size_t max_markup = 32u << 20;
    auto reader = TRY(zip.open_entry("content.xml", max_content_part));
    TableNameScan scan;
    std::string buffer;
    std::size_t kept_from = 0;
    while (true) {
        // Drops what has been scanned and keeps the unfinished tail at the front, so the next
        // chunk joins it without a gap.
        buffer.erase(0, kept_from);
        const std::size_t had = buffer.size();
        buffer.resize(had + chunk);
        auto got = reader.read(buffer.data() + had, chunk);
        if (!got) {
            return std::unexpected("content: " + got.error());
        }
        // The buffer was enlarged by a full chunk, but a read may return less; the unused end must
        // go before the scan sees it.
        buffer.resize(had + *got);
        if (*got == 0) {
            break;
        }
        // Markup left unfinished at the end of the last chunk is scanned again with the next one.
        kept_from = scan.scan(buffer, 0);
        // Markup that never closes would be carried from chunk to chunk and make the buffer grow
        // with the document; this stops it at 32 MiB.
        if (buffer.size() - kept_from > max_markup) {
            return std::unexpected("content: the XML holds a single token larger than " +
                                   std::to_string(max_markup >> 20) + " MiB");
        }
    }
    if (!scan.names.empty()) {
        return std::move(scan.names);
    }
    // The first reader has been used up by the scan, so the entry is opened again for the parser.
    auto parsed = TRY(zip.open_entry("content.xml", max_content_part));
    TableNamesHandler tables;
    XmlStream xml(std::move(parsed), tables);
    while (true) {
        auto more = xml.run();
        if (!more) {
            return std::unexpected("content: " + more.error());
        }
        if (!*more) {
            break;
        }
    }
    return std::move(tables.names);
}

// Turns parser events into rows on demand. The parser runs inside next() and calls the handler
// methods below, which fill saved_ and set pending_copies_ when a row is ready.
class OdsSheetSource final : public CellSource, public XmlHandler {
  public:
    OdsSheetSource(ZipEntryReader reader, std::size_t table, bool values)
        : xml_(std::move(reader), *this), wanted_table_(table), values_(values) {}

    std::expected<bool, std::string> next(RowBuffer& out) override {
        // Parsing goes on only when no copy of the last row is left. Waiting copies are handed out
        // before finished_ is looked at, so the last row is not lost when the input ends.
        while (pending_copies_ == 0) {
            if (finished_) {
                return false;
            }
            auto more = TRY(xml_.run());
            if (!more) {
                finished_ = true;
            }
        }
        --pending_copies_;
        out.reset(static_cast<std::uint32_t>(emit_row_++));
        // Without values saved_ stays empty, and the first and last filled columns stand for the
        // row.
        if (!values_) {
            out.mark(min_column_);
            out.mark(max_column_);
            return true;
        }
        // The last copy of a repeated row takes the values; the others copy them.
        if (pending_copies_ == 0) {
            for (auto& cell : saved_) {
                out.add(cell.column) = std::move(cell.value);
            }
        } else {
            for (const auto& cell : saved_) {
                out.add(cell.column) = cell.value;
            }
        }
        return true;
    }

    void start(std::string_view name, const char** attributes) override {
        if (name == "table") {
            // Only top-level tables raise the index. A table inside a cell brings the depth to 2,
            // and its rows and cells are ignored until it closes.
            if (table_depth_++ == 0) {
                in_table_ = table_index_++ == wanted_table_;
            }
            return;
        }
        if (!in_table_ || table_depth_ != 1) {
            return;
        }
        // Tested before the row and cell names, so whatever stands inside a cell is read as that
        // cell's content.
        if (in_cell_) {
            start_in_cell(name, attributes);
        } else if (name == "table-row") {
            row_repeat_ = repeat_count(attributes, "number-rows-repeated");
            saved_.clear();
            any_value_ = false;
            column_ = 0;
        } else if (name == "table-cell" || name == "covered-table-cell") {
            start_cell(attributes);
        }
    }

    void end(std::string_view name) override {
        if (name == "table") {
            if (--table_depth_ == 0 && in_table_) {
                in_table_ = false;
                finished_ = true;
                // Pausing here spares the parser the tables after the wanted one; next() then
                // finds finished_ set and reports the end.
                stream().pause();
            }
            return;
        }
        if (!in_table_ || table_depth_ != 1) {
            return;
        }
        if (in_cell_) {
            if (name == "table-cell" || name == "covered-table-cell") {
                finish_cell();
            } else {
                end_in_cell(name);
            }
        } else if (name == "table-row") {
            finish_row();
        }
    }

    void text(std::string_view t) override {
        if (!in_cell_ || !wants_text_ || paragraph_depth_ == 0 || annotation_depth_ > 0) {
            return;
        }
        // Paragraph text collapses white space; runs of spaces, tabs and breaks are elements.
        for (const char c : t) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (space) {
                // White space at the start of a paragraph is dropped and a run becomes one space:
                // "  a   b" gives "a b". The flags are fields, so a run split over two calls still
                // gives one space.
                if (paragraph_start_ || last_was_space_) {
                    continue;
                }
                text_ += ' ';
                last_was_space_ = true;
            } else {
                text_ += c;
                last_was_space_ = false;
                paragraph_start_ = false;
            }
        }
        if (text_.size() > max_cell_text) {
            stream().fail("a cell holds more text than a worksheet allows");
        }
    }

  private:
    void start_cell(const char** attributes) {
        in_cell_ = true;
        // One walk over the attributes finds what the cell's value needs.
        const char* repeat = nullptr;
        is_error_ = false;
        std::string_view type;
        // Collects the values of all known attributes first, because the type that decides which
        // one counts may come later in the tag.
        const char* values[std::size(value_attributes)] = {};
        for (const char** a = attributes; a[0] != nullptr; a += 2) {
            const std::string_view name = local_name(a[0]);
            if (name == "value-type") {
                // An error result is marked only in the calcext namespace.
                if (std::strcmp(a[1], "error") == 0) {
                    is_error_ = true;
                } else if (std::string_view(a[0]).starts_with("office:") || type.empty()) {
                    type = a[1];
                }
            } else if (name == "number-columns-repeated") {
                if (repeat == nullptr) {
                    repeat = a[1];
                }
            } else {
                for (std::size_t k = 0; k < std::size(value_attributes); ++k) {
                    if (name == value_attributes[k]) {
                        // If two prefixes carry the same local name, the first one in the tag is
                        // kept.
                        if (values[k] == nullptr) {
                            values[k] = a[1];
                        }
                        break;
                    }
                }
            }
        }
        cell_repeat_ = repeat == nullptr ? 1 : repeat_value(repeat);
        kind_ = value_kind(type);
        value_.clear();
        has_string_value_ = false;
        // Other must be ruled out before the lookup, as its index lies past the array. Only the
        // attribute that fits the type is used, so a date cell ignores a plain "value".
        if (kind_ != ValueKind::Other && values[static_cast<std::size_t>(kind_)] != nullptr) {
            value_ = values[static_cast<std::size_t>(kind_)];
            has_string_value_ = kind_ == ValueKind::String;
        }
        // Paragraph text is the value only of errors, strings without a string-value and cells
        // of no known type; the others state their value in an attribute.
        wants_text_ =
            is_error_ || kind_ == ValueKind::Other || (kind_ == ValueKind::String && !has_string_value_);
        text_.clear();
        paragraphs_ = 0;
        paragraph_depth_ = 0;
        annotation_depth_ = 0;
    }

    void start_in_cell(std::string_view name, const char** attributes) {
        // A note attached to the cell has paragraphs of its own. While the depth is above zero,
        // its elements and text are left out of the cell's text.
        if (name == "annotation") {
            ++annotation_depth_;
        } else if (annotation_depth_ > 0) {
            return;
        } else if (name == "p" || name == "h") {
            // Puts a line feed between paragraphs but not before the first: "a" and "b" give
            // "a\nb". A paragraph nested in another adds none.
            if (paragraph_depth_++ == 0 && paragraphs_++ > 0) {
                text_ += '\n';
            }
            paragraph_start_ = true;
            last_was_space_ = false;
        } else if (paragraph_depth_ > 0) {
            if (name == "s") {
                // One element stands for as many spaces as its count says, so the count is capped
                // before memory is taken for it.
                const std::uint64_t n = std::min<std::uint64_t>(repeat_count(attributes, "c"), max_cell_text);
                text_.append(n, ' ');
                // These spaces were asked for explicitly, so both flags are cleared and white
                // space right after the element is kept instead of collapsed.
                paragraph_start_ = false;
                last_was_space_ = false;
            } else if (name == "tab") {
                text_ += '\t';
                paragraph_start_ = false;
                last_was_space_ = false;
            } else if (name == "line-break") {
                text_ += '\n';
                paragraph_start_ = false;
                last_was_space_ = false;
            }
        }
    }

    void end_in_cell(std::string_view name) {
        if (name == "annotation") {
            --annotation_depth_;
        } else if ((name == "p" || name == "h") && annotation_depth_ == 0 && paragraph_depth_ > 0) {
            --paragraph_depth_;
        }
    }

    // The cell's value, or false when it holds none.
    bool cell_value(Cell& cell) {
        // The error mark goes before the declared type, and the shown text becomes the error
        // value. Strings are moved out of the fields here, so this may run once per cell.
        if (is_error_) {
            cell = ErrorValue{std::move(text_)};
            return true;
        }
        if (kind_ == ValueKind::Number) {
            // OpenDocument gives dates and times types of their own, so a number is read with the
            // plain number class and the date system argument is just a fixed choice.
            auto number = parse_number(value_, FormatClass::Number, DateSystem::Excel1900);
            if (!number) {
                stream().fail("a number cell holds '" + value_.substr(0, 40) + "'");
                return false;
            }
            cell = std::move(*number);
        } else if (kind_ == ValueKind::Date) {
            cell = IsoDateTime{std::move(value_)};
        } else if (kind_ == ValueKind::Time) {
            cell = IsoDuration{std::move(value_)};
        } else if (kind_ == ValueKind::Boolean) {
            // Whatever is not "true" or "1" reads as false, an absent attribute included.
            cell = value_ == "true" || value_ == "1";
        } else if (kind_ == ValueKind::String) {
            cell = Text{std::move(has_string_value_ ? value_ : text_)};
        } else if (paragraphs_ > 0) {
            cell = Text{std::move(text_)}; // text without a declared type is still text
        } else {
            return false;
        }
        return true;
    }

    void finish_cell() {
        in_cell_ = false;
        // The position moves on even for a cell without a value, or later cells would land too far
        // left. At column 2 with a repeat of 3, the cells are 2, 3 and 4 and column_ becomes 5.
        const std::uint64_t first = column_;
        column_ += cell_repeat_;
        Cell value;
        if (!cell_value(value)) {
            // Leaves before the limits are tested, so empty filler cells may run past the last
            // column without an error.
            return;
        }
        // Must come before the casts to 32 bits and the copy loop below, both of which rely on a
        // column within the sheet.
        if (column_ > max_columns) {
            return stream().fail("a row has more cells than a sheet can hold");
        }
        if (!count_repeats(cell_repeat_)) {
            return;
        }
        // The first cell with a value sets the left edge of the row; cells are met from left to
        // right, so the right edge simply moves along.
        if (!any_value_) {
            min_column_ = static_cast<std::uint32_t>(first);
            any_value_ = true;
        }
        max_column_ = static_cast<std::uint32_t>(column_ - 1);
        if (values_) {
            // Copies the value to all columns but the last, which takes the original by move.
            for (std::uint64_t c = first; c + 1 < column_; ++c) {
                saved_.push_back({static_cast<std::uint32_t>(c), value});
            }
            saved_.push_back({static_cast<std::uint32_t>(column_ - 1), std::move(value)});
        }
    }

    void finish_row() {
        // Moves the position before the test for values, so that an empty row still pushes down
        // the rows after it.
        const std::uint64_t first = row_;
        row_ += row_repeat_;
        if (!any_value_) {
            return; // rows without values only move the position, however often they repeat
        }
        if (row_ > max_rows) {
            return stream().fail("the sheet has more rows than a sheet can hold");
        }
        // Counts the extra rows by the full width between the first and last value. Three copies
        // of columns 2 to 4 give 2 * 3 + 1 = 7, and count_repeats takes the one off again, leaving
        // 6.
        if (!count_repeats((row_repeat_ - 1) * (max_column_ - min_column_ + 1) + 1)) {
            return;
        }
        emit_row_ = first;
        pending_copies_ = row_repeat_;
        // The parser must stop here: the start of the next row clears saved_, which next() still
        // has to hand out.
        stream().pause();
    }

    // Adds to a total for the whole sheet, leaving out the first copy since it is no repetition.
    // `copies` must be at least 1, or the subtraction would wrap.
    bool count_repeats(std::uint64_t copies) {
        repeated_ += copies - 1;
        if (repeated_ > max_repeated_cells) {
            stream().fail("the sheet repeats cells more often than any real sheet does");
            return false;
        }
        return true;
    }

    XmlStream xml_;
    std::size_t wanted_table_;
    bool values_;
    std::size_t table_index_ = 0;
    int table_depth_ = 0;
    bool in_table_ = false;
    bool finished_ = false;

    // Zero-based position of the next row to parse. The row being handed out is emit_row_, which
    // runs from the first copy to the last.
    std::uint64_t row_ = 0;
    std::uint64_t row_repeat_ = 1;
    std::uint64_t emit_row_ = 0;
    std::uint64_t pending_copies_ = 0;
    std::uint64_t column_ = 0;
    std::uint64_t repeated_ = 0;
    // Cells of the current row in column order, with column repeats already spread out; they stay
    // until the last copy of the row has taken them.
    std::vector<PlacedCell> saved_;
    bool any_value_ = false;
    // The two columns have a meaning only while any_value_ is set for the row.
    std::uint32_t min_column_ = 0;
    std::uint32_t max_column_ = 0;

    bool in_cell_ = false;
    std::uint64_t cell_repeat_ = 1;
    ValueKind kind_ = ValueKind::Other;
    bool is_error_ = false;
    bool wants_text_ = false;
    // Holds the text of the value attribute from the cell's start tag until its end tag, when the
    // cell is built.
    std::string value_;
    bool has_string_value_ = false;
    std::string text_;
    int paragraphs_ = 0;
    int paragraph_depth_ = 0;
    int annotation_depth_ = 0;
    // True until the paragraph has received its first visible character or space element.
    bool paragraph_start_ = false;
    bool last_was_space_ = false;
};

// Keeps the archive open and the names found at opening; sheets are not parsed until they are
// asked for.
class OdsWorkbook final : public Workbook {
  public:
    OdsWorkbook(ZipArchive zip, std::vector<std::string> names)
        : zip_(std::move(zip)), names_(std::move(names)) {}

    const std::vector<std::string>& sheet_names() const override { return names_; }

    std::expected<std::unique_ptr<Sheet>, std::string> open_sheet(std::size_t index) override {
        if (index >= names_.size()) {
            // Indices start at zero, but the message counts from one as a user would.
            return std::unexpected("no sheet number " + std::to_string(index + 1));
        }
        return open_streaming_sheet(sources(index));
    }

    std::expected<std::unique_ptr<RowReader>, std::string> read_rows(std::size_t index) override {
        if (index >= names_.size()) {
            return std::unexpected("no sheet number " + std::to_string(index + 1));
        }
        return open_row_reader(sources(index));
    }

  private:
    SourceFactory sources(std::size_t index) {
        // The factory holds a pointer to this workbook, which must therefore outlive it. Each call
        // opens content.xml anew, so a sheet can be gone through more than once and every pass
        // starts at the top.
        return [this, index](bool values) -> std::expected<std::unique_ptr<CellSource>, std::string> {
            auto reader = TRY(zip_.open_entry("content.xml", max_content_part));
            return std::make_unique<OdsSheetSource>(std::move(reader), index, values);
        };
    }

    ZipArchive zip_;
    std::vector<std::string> names_;
};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_ods(const std::filesystem::path& path) {
    auto zip = TRY(ZipArchive::open(path));
    // A package without a manifest is not refused; it is simply taken as not encrypted.
    if (!zip.find("META-INF/manifest.xml").empty()) {
        auto xml = TRY(zip.read_all("META-INF/manifest.xml", max_small_part));
        ManifestHandler manifest;
        if (auto parsed = parse_document(xml, manifest); !parsed) {
            return std::unexpected("manifest: " + parsed.error());
        }
        // Tested before the content is touched, so that a protected document gives this message
        // and not an XML error about unreadable content.
        if (manifest.encrypted) {
            return std::unexpected("the document is encrypted (password-protected)");
        }
    }
    auto names = TRY(table_names(zip));
    return std::make_unique<OdsWorkbook>(std::move(zip), std::move(names));
}

} // namespace workbook::detail
