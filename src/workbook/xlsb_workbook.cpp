/*
 * Reads xlsb workbooks, zip packages whose parts are streams of binary records. The opener takes
 * sheet names, relationship ids and the date system from the main part and builds a workbook on
 * the shared package base, whose hooks load shared strings and styles and make the cell sources.
 * One record reader serves all parts: it reads through a fixed buffer and loads only the payloads
 * its caller wants. Strings and styles must be complete before cells become values, since cells
 * refer to both by index.
 */
#include "base/error.hpp"
#include "workbook/binary_reader.hpp"
#include "workbook/cell_values.hpp"
#include "workbook/formats.hpp"
#include "workbook/package_workbook.hpp"

#include <vector>

namespace workbook::detail {
namespace {

// Record types of the Excel binary workbook format.
enum : std::uint32_t {
    rt_row_header = 0,
    rt_cell_blank = 1,
    rt_cell_rk = 2,
    rt_cell_error = 3,
    rt_cell_bool = 4,
    rt_cell_real = 5,
    rt_cell_string = 6,
    rt_cell_shared_string = 7,
    rt_formula_string = 8,
    rt_formula_number = 9,
    rt_formula_bool = 10,
    rt_formula_error = 11,
    // The short forms leave out the column: it is the one after the previous cell's.
    rt_short_blank = 12,
    rt_short_string_max = 18,
    rt_shared_string_item = 19,
    rt_format = 44,
    rt_xf = 47,
    rt_cell_rich_string = 62,
    rt_end_sheet_data = 146,
    rt_workbook_properties = 153,
    rt_bundle_sheet = 156,
    rt_begin_cell_xfs = 617,
    rt_end_cell_xfs = 618,
};

// No cell record comes near this; longer records are skipped unread, or refused when they are cells.
constexpr std::size_t max_parsed_record = 4u << 20;

// Reads the record stream of one part: a variable-length type and size before each record.
class RecordReader {
  public:
    explicit RecordReader(ZipEntryReader reader) : reader_(std::move(reader)) {}

    // The next record, its payload loaded when `wanted(type)`; false at the end of the part.
    template <typename Wanted> std::expected<bool, std::string> next(Wanted wanted) {
        // A part may end only between records: the end is fine at the first type byte and an error
        // at any later one.
        int b = 0;
        TRY(byte(b));
        if (b < 0) {
            return false;
        }
        // The type takes one or two bytes of seven bits each, low bits first: E9 04 gives 105 + (4
        // << 7) = 617.
        type_ = static_cast<std::uint32_t>(b) & 0x7F;
        if ((b & 0x80) != 0) {
            int b2 = 0;
            if (auto r = byte(b2); !r || b2 < 0) {
                return std::unexpected(r ? std::string("a record is cut short") : r.error());
            }
            if ((b2 & 0x80) != 0) {
                return std::unexpected("a record type is malformed");
            }
            type_ |= (static_cast<std::uint32_t>(b2) & 0x7F) << 7;
        }
        // Up to four bytes of seven bits, low bits first: 80 02 gives 2 << 7 = 256. Four bytes
        // stay below 2^28, so the shifts fit; a fourth byte that announces another is refused.
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            int s = 0;
            if (auto r = byte(s); !r || s < 0) {
                return std::unexpected(r ? std::string("a record is cut short") : r.error());
            }
            size |= (static_cast<std::uint32_t>(s) & 0x7F) << (7 * i);
            if ((s & 0x80) == 0) {
                break;
            }
            if (i == 3) {
                return std::unexpected("a record size is malformed");
            }
        }
        // Cleared for unwanted records too. Those still return true, with an empty payload, so a
        // caller has to test type() before it uses the cursor.
        payload_.clear();
        if (!wanted(type_)) {
            return skip(size);
        }
        // Tested before the resize, so a damaged size cannot ask for a huge allocation. Skipped
        // records may be longer, as they are not held in memory.
        if (size > max_parsed_record) {
            return std::unexpected("record " + std::to_string(type_) + " is too long (" +
                                   std::to_string(size) + " bytes)");
        }
        payload_.resize(size);
        // A payload may straddle two fills or exceed the buffer, so it is copied piece by piece.
        for (std::size_t filled = 0; filled < size;) {
            if (pos_ == end_ && !fill()) {
                return std::unexpected(error_.empty() ? std::string("a record runs past the end of its part")
                                                      : error_);
            }
            const std::size_t n = std::min<std::size_t>(size - filled, end_ - pos_);
            std::memcpy(payload_.data() + filled, buffer_.data() + pos_, n);
            pos_ += n;
            filled += n;
        }
        return true;
    }

    std::uint32_t type() const { return type_; }
    // The next call of next overwrites the payload, so a cursor has to be used up before it.
    ByteCursor cursor() const { return ByteCursor(payload_); }

  private:
    // Gives -1 at the end of the part and an error only when reading failed, which lets next tell
    // an ending from a broken entry.
    std::expected<void, std::string> byte(int& out) {
        if (pos_ == end_ && !fill()) {
            if (!error_.empty()) {
                return std::unexpected(error_);
            }
            out = -1;
            return {};
        }
        out = buffer_[pos_++];
        return {};
    }
    // Unwanted bytes are still read through the buffer and dropped, so a record that claims more
    // than the part holds is noticed here too.
    std::expected<bool, std::string> skip(std::uint32_t size) {
        std::uint64_t left = size;
        while (left > 0) {
            if (pos_ == end_ && !fill()) {
                return std::unexpected(error_.empty() ? std::string("a record runs past the end of its part")
                                                      : error_);
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_ - pos_));
            pos_ += n;
            left -= n;
        }
        return true;
    }
    // Overwrites the buffer, so it may be called only when pos_ has reached end_. False means the
    // end or a failure; a non-empty error_ tells which.
    bool fill() {
        auto got = reader_.read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
        if (!got) {
            error_ = got.error();
            return false;
        }
        pos_ = 0;
        end_ = *got;
        return end_ > 0;
    }

    ZipEntryReader reader_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(256 * 1024);
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::string error_;
    std::uint32_t type_ = 0;
    std::vector<std::uint8_t> payload_;
};

// A 32-bit count of UTF-16 units, then the units; the count is used only if it could be read.
bool wide_string(ByteCursor& c, std::string& out) {
    const std::uint32_t count = c.u32();
    return c.ok() && c.utf16(count, out);
}

template <typename Handle>
std::expected<void, std::string> read_part(const ZipArchive& zip, const std::string& part,
                                           std::uint64_t limit, std::initializer_list<std::uint32_t> types,
                                           Handle handle) {
    // Records of the listed types reach handle in file order. When handle returns false, the walk
    // ends with an error naming the record type and the part.
    auto reader = TRY(zip.open_entry(part, limit));
    RecordReader records(std::move(reader));
    auto wanted = [&](std::uint32_t t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    while (true) {
        auto more = TRY(records.next(wanted));
        if (!more) {
            return {};
        }
        // Skipped records come back as well, with an empty payload that handle would take for
        // damage.
        if (!wanted(records.type())) {
            continue;
        }
        ByteCursor c = records.cursor();
        if (!handle(records.type(), c)) {
            return std::unexpected("record " + std::to_string(records.type()) + " of '" + part +
                                   "' is damaged");
        }
    }
}

bool is_cell_record(std::uint32_t t) {
    // The full forms 1 to 11 and the short forms 12 to 18 adjoin; the rich string, 62, stands
    // apart.
    return (t >= rt_cell_blank && t <= rt_short_string_max) || t == rt_cell_rich_string;
}

// Builds rows from the records of a sheet part. A row ends only when the next row header turns up,
// and by then that header has been consumed, so its row number waits in pending_row_ for the next
// call.
class XlsbSheetSource final : public CellSource {
  public:
    XlsbSheetSource(ZipEntryReader reader, BookParts parts)
        : records_(std::move(reader)), parts_(std::move(parts)) {}

    std::expected<bool, std::string> next(RowBuffer& row) override {
        if (done_) {
            return false;
        }
        bool open = false;
        if (pending_row_) {
            // Short cells count their column from the previous cell, so each row has to start
            // again at 0.
            next_column_ = 0;
            row.reset(*pending_row_);
            pending_row_.reset();
            open = true;
        }
        while (true) {
            auto more =
                TRY(records_.next([](std::uint32_t t) { return t == rt_row_header || is_cell_record(t); }));
            const std::uint32_t type = records_.type();
            // The end record is not a wanted type, yet its type is still reported. A part that
            // stops without it counts as finished too, and a row still open is delivered either
            // way.
            if (!more || type == rt_end_sheet_data) {
                done_ = true;
                return open;
            }
            ByteCursor c = records_.cursor();
            if (type == rt_row_header) {
                const std::uint32_t r = c.u32();
                if (!c.ok() || r >= max_rows) {
                    return std::unexpected("a row header is damaged");
                }
                if (open) {
                    pending_row_ = r;
                    return true;
                }
                row.reset(r);
                next_column_ = 0;
                open = true;
            } else if (is_cell_record(type)) {
                if (!open) {
                    return std::unexpected("a cell comes before any row");
                }
                TRY(cell(type, c, row));
            }
        }
    }

  private:
    std::expected<void, std::string> cell(std::uint32_t type, ByteCursor& c, RowBuffer& row) {
        std::uint32_t column = next_column_;
        // After a full cell in column 4, a short one lands in column 5. Mapping types 12 to 18
        // onto 1 to 7 lets both forms share the switch below: 18 - 12 + 1 = 7, a shared string.
        if (type >= rt_short_blank && type <= rt_short_string_max) {
            type = type - rt_short_blank + rt_cell_blank;
        } else {
            column = c.u32();
        }
        // Only the low 24 bits are the style index, so the top byte is masked off.
        const std::uint32_t style = c.u32() & 0xFFFFFF;
        if (!c.ok() || column >= max_columns) {
            return std::unexpected("a cell record is damaged");
        }
        // Moved on before the blank test because a blank cell takes up its column too; a short
        // cell after it would otherwise land one column too far left.
        next_column_ = column + 1;
        if (type == rt_cell_blank) {
            return {};
        }
        // The positions pass stops here, so damage in the value itself is reported only by the
        // pass that builds values.
        if (!row.wants_values()) {
            row.mark(column);
            return {};
        }
        // The slot lives in a vector, so this reference must not be kept across another add.
        Cell& cell = row.add(column);
        const FormatClass format = parts_.styles->style_class(style);
        switch (type) {
        case rt_cell_rk: {
            const RkValue rk = decode_rk(c.u32());
            // Only a whole value under a plain number format stays an integer; the other cases
            // need number_cell with the date system.
            if (rk.integer && format == FormatClass::Number) {
                cell = rk.whole;
            } else {
                cell = number_cell(rk.value, format, parts_.system);
            }
            break;
        }
        case rt_cell_error:
        case rt_formula_error:
            cell = ErrorValue{error_code_text(c.u8())};
            break;
        case rt_cell_bool:
        case rt_formula_bool:
            cell = c.u8() != 0;
            break;
        case rt_cell_real:
        case rt_formula_number:
            cell = number_cell(c.f64(), format, parts_.system);
            break;
        case rt_cell_string:
        case rt_formula_string: {
            Text text;
            wide_string(c, text.value);
            cell = std::move(text);
            break;
        }
        case rt_cell_rich_string: {
            // One byte stands before the text; formatting runs behind it are left unread.
            c.skip(1);
            Text text;
            wide_string(c, text.value);
            cell = std::move(text);
            break;
        }
        case rt_cell_shared_string: {
            const std::uint32_t index = c.u32();
            if (c.ok() && index >= parts_.strings->size()) {
                // Row and column are zero-based here, so the row gets 1 added: column 2 of row 4
                // is reported as C5.
                return std::unexpected("cell " + column_name(column) + std::to_string(row.row() + 1) +
                                       " refers to a shared string that does not exist");
            }
            if (c.ok()) {
                cell = Text{std::string(parts_.strings->at(index))};
            }
            break;
        }
        default:
            break;
        }
        if (!c.ok()) {
            return std::unexpected("a cell record is damaged");
        }
        return {};
    }

    RecordReader records_;
    BookParts parts_;
    std::optional<std::uint32_t> pending_row_;
    std::uint32_t next_column_ = 0;
    bool done_ = false;
};

class XlsbWorkbook final : public PackageWorkbook {
  public:
    using PackageWorkbook::PackageWorkbook;

  protected:
    std::expected<void, std::string> load_parts(const Relationship* strings_part,
                                                const Relationship* styles_part, SharedStrings& strings,
                                                StyleTable& styles) override {
        // A package may lack either part; strings or styles then stay as they were passed in.
        if (strings_part != nullptr) {
            std::string text;
            auto read = read_part(zip(), strings_part->target, max_shared_strings_part,
                                  {rt_shared_string_item}, [&](std::uint32_t, ByteCursor& c) {
                                      text.clear();
                                      c.skip(1); // rich-text and phonetic flags; the runs follow the text
                                      if (!wide_string(c, text)) {
                                          return false;
                                      }
                                      // Added in part order, because cells refer to a string by
                                      // its index.
                                      strings.add(text);
                                      return true;
                                  });
            if (!read) {
                return std::unexpected("shared strings: " + read.error());
            }
        }
        if (styles_part != nullptr) {
            // XF records also occur outside the cell formats block. Cells index that block alone,
            // so adding the others would shift every style.
            bool in_cell_xfs = false;
            std::string code;
            auto read = read_part(zip(), styles_part->target, max_small_part,
                                  {rt_format, rt_xf, rt_begin_cell_xfs, rt_end_cell_xfs},
                                  [&](std::uint32_t type, ByteCursor& c) {
                                      if (type == rt_begin_cell_xfs || type == rt_end_cell_xfs) {
                                          in_cell_xfs = type == rt_begin_cell_xfs;
                                      } else if (type == rt_format) {
                                          const std::uint16_t id = c.u16();
                                          code.clear();
                                          if (!wide_string(c, code)) {
                                              return false;
                                          }
                                          styles.define_format(id, code);
                                      } else if (in_cell_xfs) {
                                          // The format number is the second two-byte field; the
                                          // first is not used.
                                          c.skip(2);
                                          const std::uint16_t format = c.u16();
                                          if (!c.ok()) {
                                              return false;
                                          }
                                          styles.add_style(format);
                                      }
                                      return true;
                                  });
            if (!read) {
                return std::unexpected("styles: " + read.error());
            }
        }
        return {};
    }

    std::unique_ptr<CellSource> make_source(ZipEntryReader reader, const BookParts& parts) override {
        return std::make_unique<XlsbSheetSource>(std::move(reader), parts);
    }
};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(const std::filesystem::path& path) {
    auto zip = TRY(ZipArchive::open(path));
    auto main_part = TRY(office_document(zip, "xl/workbook.bin"));
    // The name of the main part tells binary from XML; without this test an xlsx renamed to xlsb
    // would be parsed as records.
    if (!main_part.ends_with(".bin")) {
        return std::unexpected("the package is an Office Open XML workbook (xlsx), not xlsb");
    }
    std::vector<SheetEntry> entries;
    bool date1904 = false;
    auto read = read_part(zip, main_part, max_small_part, {rt_workbook_properties, rt_bundle_sheet},
                          [&](std::uint32_t type, ByteCursor& c) {
                              if (type == rt_workbook_properties) {
                                  // Bit 0 selects the 1904 date system; with no such record the
                                  // 1900 default stays.
                                  date1904 = (c.u32() & 1u) != 0;
                                  return c.ok();
                              }
                              c.skip(8); // visibility and tab id
                              SheetEntry entry;
                              const std::uint32_t rel_length = c.u32();
                              // All ones is a marker for no id, not a length: the id stays empty
                              // and the name follows directly.
                              if (rel_length != 0xFFFFFFFFu && !c.utf16(rel_length, entry.relationship_id)) {
                                  return false;
                              }
                              if (!wide_string(c, entry.name)) {
                                  return false;
                              }
                              entries.push_back(std::move(entry));
                              return true;
                          });
    if (!read) {
        return std::unexpected("workbook: " + read.error());
    }
    auto sheets = TRY(package_sheets(zip, main_part, entries));
    return std::make_unique<XlsbWorkbook>(std::move(zip), std::move(sheets.first), std::move(sheets.second),
                                          date1904 ? DateSystem::Excel1904 : DateSystem::Excel1900);
}

} // namespace workbook::detail
