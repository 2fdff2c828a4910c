/*
 * Reads BIFF8 xls workbooks from the "Workbook" stream of a compound file, held whole in memory.
 * The opener first collects sheets, shared strings, styles and the date system from the globals at
 * the start of the stream, then shares stream and globals, both const, with the workbook and its
 * cell sources. Each source walks the records of one sheet from that sheet's offset, so the
 * positions pass and the values pass both start afresh. Text that may spill into CONTINUE records
 * goes through a segmented reader, fixed fields through a plain cursor.
 */
#include "base/error.hpp"
#include "workbook/binary_reader.hpp"
#include "workbook/cell_values.hpp"
#include "workbook/compound_file.hpp"
#include "workbook/formats.hpp"
#include "workbook/shared_strings.hpp"
#include "workbook/sheet_stream.hpp"

namespace workbook::detail {
namespace {

// BIFF8 record types.
enum : std::uint16_t {
    rt_formula = 0x0006,
    rt_eof = 0x000A,
    rt_date_mode = 0x0022,
    rt_file_pass = 0x002F,
    rt_continue = 0x003C,
    rt_bound_sheet = 0x0085,
    rt_mul_rk = 0x00BD,
    rt_rich_string = 0x00D6,
    rt_xf = 0x00E0,
    rt_sst = 0x00FC,
    rt_label_sst = 0x00FD,
    rt_number = 0x0203,
    rt_label = 0x0204,
    rt_bool_err = 0x0205,
    rt_string = 0x0207,
    rt_rk = 0x027E,
    rt_format = 0x041E,
    rt_bof = 0x0809,
};

constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t bof_globals = 0x0005;

// A view into the stream that owns no bytes, so the stream must outlive it.
struct Record {
    std::uint16_t type = 0;
    std::span<const std::uint8_t> data;
    std::size_t next = 0; // offset of the record after this one
};

// The record at `offset`, or nullopt at the end of the stream; a length past the end is an error.
std::expected<std::optional<Record>, std::string> record_at(std::span<const std::uint8_t> stream,
                                                            std::size_t offset) {
    // The header takes four bytes, so one to three stray bytes at the end count as the end of the
    // stream, not as damage.
    if (offset + 4 > stream.size()) {
        return std::optional<Record>{};
    }
    const std::uint16_t type = static_cast<std::uint16_t>(stream[offset] | (stream[offset + 1] << 8));
    // Low byte first: FD 00 0A 00 at offset 100 gives type 0x00FD and size 10, so the data starts
    // at 104 and the next record at 114.
    const std::size_t size = stream[offset + 2] | (stream[offset + 3] << 8);
    if (offset + 4 + size > stream.size()) {
        return std::unexpected("record " + std::to_string(type) +
                               " runs past the end of the workbook stream");
    }
    return Record{type, stream.subspan(offset + 4, size), offset + 4 + size};
}

// A record with the CONTINUE records that carry on its data. A string whose characters cross into a
// CONTINUE record starts that record with a fresh one-byte flag saying whether they are 8 or 16 bits.
class ContinuedReader {
  public:
    void add(std::span<const std::uint8_t> segment) { segments_.push_back(segment); }
    bool ok() const { return ok_; }
    bool at_end() const {
        return segment_ >= segments_.size() ||
               (segment_ + 1 == segments_.size() && pos_ >= segments_[segment_].size());
    }

    // Moves to the next segment only when a byte is needed, not right after reading one, so pos_
    // can rest on the end of a segment; string depends on seeing that border. Past the last
    // segment it returns 0 and clears ok_, which is never set again.
    std::uint8_t u8() {
        if (!advance_if_needed()) {
            ok_ = false;
            return 0;
        }
        return segments_[segment_][pos_++];
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() {
        return static_cast<std::uint32_t>(u16() | (static_cast<std::uint32_t>(u16()) << 16));
    }
    // Crosses segment borders without expecting a flag byte, since only characters carry one.
    void skip(std::uint64_t n) {
        while (n > 0 && ok_) {
            if (!advance_if_needed()) {
                ok_ = false;
                return;
            }
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, segments_[segment_].size() - pos_));
            pos_ += take;
            n -= take;
        }
    }

    // An XLUnicodeRichExtendedString (or, with `rich` false, an XLUnicodeString) of `count` characters.
    void string(std::size_t count, std::uint8_t flags, std::string& out) {
        // Bit 0 picks the width: set for two-byte units, clear for one byte a character. Text is
        // appended, so out has to come in empty.
        bool wide = (flags & 1) != 0;
        for (std::size_t i = 0; i < count && ok_;) {
            // The characters stop at a segment border. The flag byte that follows may change the
            // width, and the border is then tested again because that byte may be all the segment
            // holds.
            if (pos_ >= segments_[segment_].size()) {
                if (segment_ + 1 >= segments_.size()) {
                    ok_ = false;
                    return;
                }
                ++segment_;
                pos_ = 0;
                wide = (u8() & 1) != 0;
                continue;
            }
            const auto seg = segments_[segment_];
            if (wide) {
                // A two-byte unit has to lie whole inside one segment; a single byte left over
                // means damage.
                if (pos_ + 2 > seg.size()) {
                    ok_ = false;
                    return;
                }
                std::uint32_t unit = seg[pos_] | (seg[pos_ + 1] << 8);
                pos_ += 2;
                ++i;
                // A surrogate pair makes one character but uses up two of count: D83D DE00 gives
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (unit >= 0xD800 && unit <= 0xDBFF && i < count && pos_ + 2 <= seg.size()) {
                    const std::uint32_t low = seg[pos_] | (seg[pos_ + 1] << 8);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        pos_ += 2;
                        ++i;
                    }
                }
                append_utf8(out, unit);
            } else {
                append_utf8(out, seg[pos_++]);
                ++i;
            }
        }
    }

    // count_bytes is the width of the length field, not the length of the text. The optional sizes
    // stand before the characters while the data they measure stands behind them, so the data is
    // skipped last, which leaves the reader at the next string of a table.
    void unicode_string(std::size_t count_bytes, std::string& out, bool rich_extended) {
        const std::size_t count = count_bytes == 1 ? u8() : u16();
        const std::uint8_t flags = u8();
        std::uint16_t runs = 0;
        std::uint32_t ext = 0;
        if (rich_extended && (flags & 0x08) != 0) {
            runs = u16();
        }
        if (rich_extended && (flags & 0x04) != 0) {
            ext = u32();
        }
        // string indexes segments_ without a check; a header read in full proves that segment_ is
        // valid.
        if (!ok_) {
            return;
        }
        string(count, flags, out);
        // Formatting runs take four bytes each: 2 runs and an ext of 20 skip 28 bytes. The sum is
        // 64-bit because a large ext would wrap in 32.
        skip(static_cast<std::uint64_t>(runs) * 4 + ext);
    }

  private:
    bool advance_if_needed() {
        // A loop and not a single step, because a CONTINUE record may be empty.
        while (segment_ < segments_.size() && pos_ >= segments_[segment_].size()) {
            ++segment_;
            pos_ = 0;
        }
        return segment_ < segments_.size();
    }

    std::vector<std::span<const std::uint8_t>> segments_;
    std::size_t segment_ = 0;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Gathers the record at `record` and its CONTINUE records; returns the offset after them.
std::expected<std::size_t, std::string> gather(std::span<const std::uint8_t> stream, const Record& record,
                                               ContinuedReader& reader) {
    reader.add(record.data);
    std::size_t next = record.next;
    while (true) {
        auto more = TRY(record_at(stream, next));
        // The offset returned is that of the first record that is not a CONTINUE, or the end of
        // the stream, so callers resume there and do not meet the continuations again.
        if (!more || (more)->type != rt_continue) {
            return next;
        }
        reader.add((more)->data);
        next = (more)->next;
    }
}

struct SheetInfo {
    std::string name;
    // Counted from the start of the whole stream; it is not checked until the sheet is first read.
    std::uint32_t offset = 0;
};

// Data that cells refer to by number, filled once by read_globals and const from then on, so
// sources can share it.
struct Globals {
    std::vector<SheetInfo> sheets;
    SharedStrings strings;
    StyleTable styles;
    DateSystem system = DateSystem::Excel1900;
};

// The result is returned only at the EOF record, so a stream cut short gives an error and not a
// partial list of sheets.
std::expected<Globals, std::string> read_globals(std::span<const std::uint8_t> stream) {
    Globals g;
    auto first = TRY(record_at(stream, 0));
    if (!first || (first)->type != rt_bof) {
        return std::unexpected("the workbook stream does not start with a BOF record");
    }
    ByteCursor bof((first)->data);
    const std::uint16_t version = bof.u16();
    const std::uint16_t kind = bof.u16();
    if (!bof.ok() || version != biff8_version || kind != bof_globals) {
        return std::unexpected("only Excel 97-2003 (BIFF8) workbooks can be read");
    }
    std::size_t offset = (first)->next;
    while (true) {
        auto rec = TRY(record_at(stream, offset));
        if (!rec) {
            return std::unexpected("the workbook globals have no end");
        }
        const Record r = *rec;
        offset = r.next;
        ByteCursor c(r.data);
        switch (r.type) {
        case rt_eof:
            return g;
        case rt_file_pass:
            return std::unexpected("the workbook is encrypted (password-protected)");
        case rt_date_mode:
            g.system = c.u16() == 1 ? DateSystem::Excel1904 : DateSystem::Excel1900;
            break;
        case rt_xf:
            c.skip(2);
            // Every XF is added in file order because a cell names its style by position; leaving
            // one out would shift the formats of all later ones.
            g.styles.add_style(c.u16());
            break;
        case rt_format: {
            ContinuedReader reader;
            auto after = TRY(gather(stream, r, reader));
            const std::uint16_t id = reader.u16();
            std::string code;
            reader.unicode_string(2, code, false);
            if (!reader.ok()) {
                return std::unexpected("a FORMAT record is damaged");
            }
            g.styles.define_format(id, code);
            offset = after;
            break;
        }
        case rt_bound_sheet: {
            ContinuedReader reader;
            reader.add(r.data);
            SheetInfo sheet;
            sheet.offset = reader.u32();
            reader.u8(); // visibility
            const std::uint8_t type = reader.u8();
            reader.unicode_string(1, sheet.name, false);
            if (!reader.ok()) {
                return std::unexpected("a sheet record is damaged");
            }
            if (type == 0) { // worksheets; macro sheets, charts and modules hold no cells to import
                // Positions in this list are the sheet numbers callers use, so a sheet left out
                // takes no number.
                g.sheets.push_back(std::move(sheet));
            }
            break;
        }
        case rt_sst: {
            ContinuedReader reader;
            auto after = TRY(gather(stream, r, reader));
            reader.u32();
            const std::uint32_t unique = reader.u32();
            std::string text;
            // The count comes from the file, so the loop also stops when the data runs out. A
            // table shorter than stated is accepted here, and a cell pointing past its end is
            // refused when it is read.
            for (std::uint32_t i = 0; i < unique && !reader.at_end(); ++i) {
                text.clear();
                reader.unicode_string(2, text, true);
                if (!reader.ok()) {
                    return std::unexpected("the shared string table is damaged");
                }
                g.strings.add(text);
            }
            offset = after;
            break;
        }
        default:
            break;
        }
        // Covers the cases that read through c; those with a ContinuedReader check it themselves
        // and leave c untouched.
        if (!c.ok()) {
            return std::unexpected("record " + std::to_string(r.type) + " is damaged");
        }
    }
}

// Hands out one row of a sheet per call. Between calls it keeps the offset of the next unread
// record, the depth of nested charts and the formula still waiting for its text. Both passes run
// the same code, and the RowBuffer decides between marking and storing.
class XlsSheetSource final : public CellSource {
  public:
    XlsSheetSource(std::shared_ptr<const std::vector<std::uint8_t>> stream,
                   std::shared_ptr<const Globals> globals, std::size_t offset)
        : stream_(std::move(stream)), globals_(std::move(globals)), offset_(offset) {}

    std::expected<bool, std::string> next(RowBuffer& row) override {
        if (!started_) {
            // The offset comes from the file, so the first call tests that a BOF really stands
            // there; an offset past the end finds no record and gets the same error.
            auto bof = TRY(record_at(*stream_, offset_));
            if (!bof || (bof)->type != rt_bof) {
                return std::unexpected("the sheet does not start with a BOF record");
            }
            offset_ = (bof)->next;
            started_ = true;
        }
        bool open = false;
        while (!done_) {
            auto rec = TRY(record_at(*stream_, offset_));
            if (!rec) {
                return std::unexpected("the sheet has no end");
            }
            const Record r = *rec;
            if (r.type == rt_bof) { // an embedded chart: its records are not the sheet's
                ++nested_;
                offset_ = r.next;
                continue;
            }
            if (r.type == rt_eof) {
                offset_ = r.next;
                // Only an EOF at depth 0 ends the sheet. An inner one closes its chart, and
                // stopping there would lose cells stored after it.
                if (nested_ == 0) {
                    done_ = true;
                } else {
                    --nested_;
                }
                continue;
            }
            if (nested_ > 0 || !is_cell(r.type)) {
                // A STRING record counts only as the text of the formula before it. Records that
                // are not cells may stand between the two, since only the next cell or the text
                // itself clears pending_string_.
                if (r.type == rt_string && nested_ == 0 && pending_string_) {
                    TRY(formula_string(r, row));
                    continue;
                }
                offset_ = r.next;
                continue;
            }
            // Six bytes cover row, column and the two bytes behind them; cell relies on this when
            // it takes subspan(6) or subspan(4).
            if (r.data.size() < 6) {
                return std::unexpected("a cell record is damaged");
            }
            const std::uint32_t row_index = r.data[0] | (r.data[1] << 8);
            // offset_ still points at this record, so the next call reads it again as its first
            // cell. With cells in rows 4, 4 and 7, the first call returns on meeting row 7.
            if (open && row_index != row.row()) {
                return true; // this record starts the next row
            }
            if (!open) {
                row.reset(row_index);
                open = true;
            }
            // Cleared before cell, which may set it again; a formula whose STRING record never
            // came keeps its empty text.
            pending_string_ = false;
            offset_ = r.next;
            TRY(cell(r, row));
        }
        // The last row is still delivered at the end of the sheet; the call after it finds done_
        // set and returns false.
        return open;
    }

  private:
    static bool is_cell(std::uint16_t t) {
        return t == rt_label_sst || t == rt_label || t == rt_rich_string || t == rt_number || t == rt_rk ||
               t == rt_mul_rk || t == rt_bool_err || t == rt_formula;
    }

    // Every decoded cell reaches the row through here. The column needs a check because it is a
    // 16-bit field to which MULRK adds an index; a row number of 16 bits cannot reach max_rows.
    std::expected<void, std::string> put(RowBuffer& row, std::uint32_t column, Cell value) {
        if (column >= max_columns) {
            return std::unexpected("a cell lies beyond the last column");
        }
        if (!row.wants_values()) {
            row.mark(column);
        } else {
            row.add(column) = std::move(value);
        }
        return {};
    }

    Cell number(double value, std::uint16_t xf) const {
        return number_cell(value, globals_->styles.style_class(xf), globals_->system);
    }

    // A whole RK value stays an integer only under a plain number format. Other format classes go
    // through number_cell, which also gets the date system.
    Cell rk(std::uint32_t raw, std::uint16_t xf) const {
        const RkValue v = decode_rk(raw);
        if (v.integer && globals_->styles.style_class(xf) == FormatClass::Number) {
            return v.whole;
        }
        return number(v.value, xf);
    }

    std::expected<void, std::string> cell(const Record& r, RowBuffer& row) {
        ByteCursor c(r.data);
        c.skip(2);
        const std::uint16_t column = c.u16();
        const std::uint16_t xf = c.u16();
        const bool values = row.wants_values();
        std::expected<void, std::string> done;
        switch (r.type) {
        case rt_label_sst: {
            const std::uint32_t index = c.u32();
            // Tested in both passes, so open_sheet reports a dangling index from its positions
            // pass, before any row is delivered.
            if (c.ok() && index >= globals_->strings.size()) {
                return std::unexpected("a cell refers to a shared string that does not exist");
            }
            done = put(row, column,
                       values && c.ok() ? Cell(Text{std::string(globals_->strings.at(index))}) : Cell());
            break;
        }
        case rt_label:
        case rt_rich_string: {
            ContinuedReader reader;
            reader.add(r.data.subspan(6));
            Text text;
            // In the positions pass nothing is read, so the reader stays ok and only the column
            // matters.
            if (values) {
                reader.unicode_string(2, text.value, false);
            }
            if (!reader.ok()) {
                return std::unexpected("a text cell is damaged");
            }
            done = put(row, column, std::move(text));
            break;
        }
        case rt_number:
            done = put(row, column, number(c.f64(), xf));
            break;
        case rt_rk:
            done = put(row, column, rk(c.u32(), xf));
            break;
        case rt_mul_rk: {
            if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0) {
                return std::unexpected("a MULRK record is damaged");
            }
            // Behind row and first column come pairs of xf and RK, then two bytes that are not
            // read. An 18-byte record holds (18 - 6) / 6 = 2 cells, at offsets 4 and 10.
            const std::size_t count = (r.data.size() - 6) / 6;
            ByteCursor items(r.data.subspan(4));
            for (std::size_t i = 0; i < count && done; ++i) {
                const std::uint16_t item_xf = items.u16();
                const std::uint32_t raw = items.u32();
                done = put(row, static_cast<std::uint32_t>(column + i), rk(raw, item_xf));
            }
            break;
        }
        case rt_bool_err: {
            const std::uint8_t value = c.u8();
            const std::uint8_t is_error = c.u8();
            done =
                put(row, column, is_error != 0 ? Cell(ErrorValue{error_code_text(value)}) : Cell(value != 0));
            break;
        }
        case rt_formula: {
            c.skip(0);
            const std::span<const std::uint8_t> value =
                r.data.size() >= 14 ? r.data.subspan(6, 8) : std::span<const std::uint8_t>();
            if (value.empty()) {
                return std::unexpected("a FORMULA record is damaged");
            }
            // The eight bytes are a double unless the last two are FF FF. A double ending so would
            // be a NaN, so the marker cannot hide an ordinary number. Under the marker, byte 0
            // gives the kind of result and byte 2 a boolean or error code.
            if (value[6] != 0xFF || value[7] != 0xFF) {
                done = put(row, column, number(ByteCursor(value).f64(), xf));
            } else if (value[0] == 0) { // the text follows in a STRING record
                // The empty text goes in now, so the cell exists even if no STRING record follows.
                done = put(row, column, Text{});
                pending_string_ = true;
                // Only the values pass adds slots, and only that pass reads this index back.
                pending_slot_ = row.size() - 1;
            } else if (value[0] == 1) {
                done = put(row, column, value[2] != 0);
            } else if (value[0] == 2) {
                done = put(row, column, ErrorValue{error_code_text(value[2])});
            } else if (value[0] == 3) {
                // An empty string result is a cell with empty text, not an Empty one, so it still
                // widens the range.
                done = put(row, column, Text{});
            } else {
                return std::unexpected("a FORMULA record has an unknown result type");
            }
            break;
        }
        default:
            break;
        }
        if (!c.ok()) {
            return std::unexpected("a cell record is damaged");
        }
        return done;
    }

    std::expected<void, std::string> formula_string(const Record& r, RowBuffer& row) {
        pending_string_ = false;
        ContinuedReader reader;
        // Gathered in both passes, because offset_ has to get past the text and its CONTINUE
        // records even when the text itself is not wanted.
        auto after = TRY(gather(*stream_, r, reader));
        offset_ = after;
        if (!row.wants_values()) {
            return {};
        }
        Text text;
        reader.unicode_string(2, text.value, false);
        if (!reader.ok()) {
            return std::unexpected("a STRING record is damaged");
        }
        if (pending_slot_ < row.size()) {
            row.at(pending_slot_).value = std::move(text);
        }
        return {};
    }

    std::shared_ptr<const std::vector<std::uint8_t>> stream_;
    std::shared_ptr<const Globals> globals_;
    std::size_t offset_;
    bool started_ = false;
    bool done_ = false;
    int nested_ = 0;
    bool pending_string_ = false;
    std::size_t pending_slot_ = 0;
};

class XlsWorkbook final : public Workbook {
  public:
    XlsWorkbook(std::shared_ptr<const std::vector<std::uint8_t>> stream,
                std::shared_ptr<const Globals> globals)
        : stream_(std::move(stream)), globals_(std::move(globals)) {
        // Same order as globals_->sheets, so an index checked against names_ also holds in
        // sources.
        for (const auto& s : globals_->sheets) {
            names_.push_back(s.name);
        }
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    std::expected<std::unique_ptr<Sheet>, std::string> open_sheet(std::size_t index) override {
        if (index >= names_.size()) {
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
        const std::size_t offset = globals_->sheets[index].offset;
        // The pass flag is ignored, since a source asks the RowBuffer it is given. Each call makes
        // a source that starts again at the sheet's BOF.
        return [this, offset](bool) -> std::expected<std::unique_ptr<CellSource>, std::string> {
            return std::make_unique<XlsSheetSource>(stream_, globals_, offset);
        };
    }

    std::shared_ptr<const std::vector<std::uint8_t>> stream_;
    std::shared_ptr<const Globals> globals_;
    std::vector<std::string> names_;
};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls(const std::filesystem::path& path) {
    auto file = TRY(CompoundFile::open(path));
    // An encrypted xlsx is also a compound file and holds these streams. Testing for them first
    // lets the error name the password and not a missing stream.
    if (file.has_stream("EncryptionInfo") || file.has_stream("EncryptedPackage")) {
        return std::unexpected("the workbook is encrypted (password-protected)");
    }
    // Book is the stream of Excel versions before 97. A file that has both streams goes on with
    // Workbook.
    if (!file.has_stream("Workbook") && file.has_stream("Book")) {
        return std::unexpected("only Excel 97-2003 (BIFF8) workbooks can be read");
    }
    auto stream = TRY(file.read_stream("Workbook"));
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(stream));
    auto globals = TRY(read_globals(*shared));
    return std::make_unique<XlsWorkbook>(std::move(shared),
                                         std::make_shared<const Globals>(std::move(globals)));
}

} // namespace workbook::detail
