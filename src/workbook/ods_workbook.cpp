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
constexpr std::size_t max_cell_text = 1310680;

std::uint64_t repeat_count(const char **attributes, std::string_view name) {
    const char *value = attribute(attributes, name);
    if (value == nullptr)
        return 1;
    std::uint64_t n = 0;
    const char *end = value + std::strlen(value);
    const auto r = std::from_chars(value, end, n);
    if (r.ec != std::errc() || r.ptr != end || n == 0)
        return 1;
    return n;
}

// The value type of a cell: office:value-type, except that an error result is marked only in the
// calcext namespace.
std::string_view value_type(const char **attributes, bool &error) {
    std::string_view type;
    error = false;
    for (const char **a = attributes; a[0] != nullptr; a += 2) {
        if (local_name(a[0]) != "value-type")
            continue;
        if (std::strcmp(a[1], "error") == 0)
            error = true;
        else if (std::string_view(a[0]).starts_with("office:") || type.empty())
            type = a[1];
    }
    return type;
}

class ManifestHandler final : public XmlHandler {
  public:
    bool encrypted = false;
    void start(std::string_view name, const char **) override {
        if (name == "encryption-data")
            encrypted = true;
    }
    void end(std::string_view) override {}
};

class TableNamesHandler final : public XmlHandler {
  public:
    std::vector<std::string> names;
    void start(std::string_view name, const char **attributes) override {
        if (name == "table") {
            if (table_depth_++ == 0) {
                const char *n = attribute(attributes, "name");
                names.emplace_back(n != nullptr ? n : "");
            }
        }
    }
    void end(std::string_view name) override {
        if (name == "table")
            --table_depth_;
    }

  private:
    int table_depth_ = 0;
};

class OdsSheetSource final : public CellSource, public XmlHandler {
  public:
    OdsSheetSource(ZipEntryReader reader, std::size_t table, bool values)
        : xml_(std::move(reader), *this), wanted_table_(table), values_(values) {}

    std::expected<bool, std::string> next(RowBuffer &out) override {
        while (pending_copies_ == 0) {
            if (finished_)
                return false;
            auto more = xml_.run();
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                finished_ = true;
        }
        --pending_copies_;
        out.reset(static_cast<std::uint32_t>(emit_row_++));
        if (!values_) {
            out.mark(min_column_);
            out.mark(max_column_);
            return true;
        }
        for (const auto &cell : saved_)
            out.add(cell.column) = cell.value;
        return true;
    }

    void start(std::string_view name, const char **attributes) override {
        if (name == "table") {
            if (table_depth_++ == 0)
                in_table_ = table_index_++ == wanted_table_;
            return;
        }
        if (!in_table_ || table_depth_ != 1)
            return;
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
                stream().pause();
            }
            return;
        }
        if (!in_table_ || table_depth_ != 1)
            return;
        if (in_cell_) {
            if (name == "table-cell" || name == "covered-table-cell")
                finish_cell();
            else
                end_in_cell(name);
        } else if (name == "table-row") {
            finish_row();
        }
    }

    void text(std::string_view t) override {
        if (!in_cell_ || paragraph_depth_ == 0 || annotation_depth_ > 0)
            return;
        // Paragraph text collapses white space; runs of spaces, tabs and breaks are elements.
        for (const char c : t) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (space) {
                if (paragraph_start_ || last_was_space_)
                    continue;
                text_ += ' ';
                last_was_space_ = true;
            } else {
                text_ += c;
                last_was_space_ = false;
                paragraph_start_ = false;
            }
        }
        if (text_.size() > max_cell_text)
            stream().fail("a cell holds more text than a worksheet allows");
    }

  private:
    void start_cell(const char **attributes) {
        in_cell_ = true;
        cell_repeat_ = repeat_count(attributes, "number-columns-repeated");
        bool error = false;
        type_ = value_type(attributes, error);
        is_error_ = error;
        value_.clear();
        has_string_value_ = false;
        const char *v = nullptr;
        if (type_ == "float" || type_ == "percentage" || type_ == "currency")
            v = attribute(attributes, "value");
        else if (type_ == "date")
            v = attribute(attributes, "date-value");
        else if (type_ == "time")
            v = attribute(attributes, "time-value");
        else if (type_ == "boolean")
            v = attribute(attributes, "boolean-value");
        else if (type_ == "string")
            v = attribute(attributes, "string-value");
        if (v != nullptr) {
            value_ = v;
            has_string_value_ = type_ == "string";
        }
        text_.clear();
        paragraphs_ = 0;
        paragraph_depth_ = 0;
        annotation_depth_ = 0;
    }

    void start_in_cell(std::string_view name, const char **attributes) {
        if (name == "annotation") {
            ++annotation_depth_;
        } else if (annotation_depth_ > 0) {
            return;
        } else if (name == "p" || name == "h") {
            if (paragraph_depth_++ == 0 && paragraphs_++ > 0)
                text_ += '\n';
            paragraph_start_ = true;
            last_was_space_ = false;
        } else if (paragraph_depth_ > 0) {
            if (name == "s") {
                const std::uint64_t n = std::min<std::uint64_t>(repeat_count(attributes, "c"), max_cell_text);
                text_.append(n, ' ');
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
        if (name == "annotation")
            --annotation_depth_;
        else if ((name == "p" || name == "h") && annotation_depth_ == 0 && paragraph_depth_ > 0)
            --paragraph_depth_;
    }

    // The cell's value, or false when it holds none.
    bool cell_value(Cell &cell) {
        if (is_error_) {
            cell = ErrorValue{text_};
            return true;
        }
        if (type_ == "float" || type_ == "percentage" || type_ == "currency") {
            auto number = parse_number(value_, FormatClass::Number, DateSystem::Excel1900);
            if (!number) {
                stream().fail("a number cell holds '" + value_.substr(0, 40) + "'");
                return false;
            }
            cell = std::move(*number);
        } else if (type_ == "date") {
            cell = IsoDateTime{value_};
        } else if (type_ == "time") {
            cell = IsoDuration{value_};
        } else if (type_ == "boolean") {
            cell = value_ == "true" || value_ == "1";
        } else if (type_ == "string") {
            cell = Text{has_string_value_ ? value_ : text_};
        } else if (paragraphs_ > 0) {
            cell = Text{text_}; // text without a declared type is still text
        } else {
            return false;
        }
        return true;
    }

    void finish_cell() {
        in_cell_ = false;
        const std::uint64_t first = column_;
        column_ += cell_repeat_;
        Cell value;
        if (!cell_value(value))
            return;
        if (column_ > max_columns)
            return stream().fail("a row has more cells than a sheet can hold");
        if (!count_repeats(cell_repeat_))
            return;
        if (!any_value_) {
            min_column_ = static_cast<std::uint32_t>(first);
            any_value_ = true;
        }
        max_column_ = static_cast<std::uint32_t>(column_ - 1);
        if (values_)
            for (std::uint64_t c = first; c < column_; ++c)
                saved_.push_back({static_cast<std::uint32_t>(c), value});
    }

    void finish_row() {
        const std::uint64_t first = row_;
        row_ += row_repeat_;
        if (!any_value_)
            return; // rows without values only move the position, however often they repeat
        if (row_ > max_rows)
            return stream().fail("the sheet has more rows than a sheet can hold");
        if (!count_repeats((row_repeat_ - 1) * (max_column_ - min_column_ + 1) + 1))
            return;
        emit_row_ = first;
        pending_copies_ = row_repeat_;
        stream().pause();
    }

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

    std::uint64_t row_ = 0;
    std::uint64_t row_repeat_ = 1;
    std::uint64_t emit_row_ = 0;
    std::uint64_t pending_copies_ = 0;
    std::uint64_t column_ = 0;
    std::uint64_t repeated_ = 0;
    std::vector<PlacedCell> saved_;
    bool any_value_ = false;
    std::uint32_t min_column_ = 0;
    std::uint32_t max_column_ = 0;

    bool in_cell_ = false;
    std::uint64_t cell_repeat_ = 1;
    std::string type_;
    bool is_error_ = false;
    std::string value_;
    bool has_string_value_ = false;
    std::string text_;
    int paragraphs_ = 0;
    int paragraph_depth_ = 0;
    int annotation_depth_ = 0;
    bool paragraph_start_ = false;
    bool last_was_space_ = false;
};

class OdsWorkbook final : public Workbook {
  public:
    OdsWorkbook(ZipArchive zip, std::vector<std::string> names)
        : zip_(std::move(zip)), names_(std::move(names)) {}

    const std::vector<std::string> &sheet_names() const override { return names_; }

    std::expected<std::unique_ptr<Sheet>, std::string> open_sheet(std::size_t index) override {
        if (index >= names_.size())
            return std::unexpected("no sheet number " + std::to_string(index + 1));
        return open_streaming_sheet(sources(index));
    }

    std::expected<std::unique_ptr<RowReader>, std::string> read_rows(std::size_t index) override {
        if (index >= names_.size())
            return std::unexpected("no sheet number " + std::to_string(index + 1));
        return open_row_reader(sources(index));
    }

  private:
    SourceFactory sources(std::size_t index) {
        return [this, index](bool values) -> std::expected<std::unique_ptr<CellSource>, std::string> {
            auto reader = zip_.open_entry("content.xml", max_content_part);
            if (!reader)
                return std::unexpected(reader.error());
            return std::make_unique<OdsSheetSource>(std::move(*reader), index, values);
        };
    }

    ZipArchive zip_;
    std::vector<std::string> names_;
};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_ods(const std::filesystem::path &path) {
    auto zip = ZipArchive::open(path);
    if (!zip)
        return std::unexpected(zip.error());
    if (!zip->find("META-INF/manifest.xml").empty()) {
        auto xml = zip->read_all("META-INF/manifest.xml", max_small_part);
        if (!xml)
            return std::unexpected(xml.error());
        ManifestHandler manifest;
        if (auto parsed = parse_document(*xml, manifest); !parsed)
            return std::unexpected("manifest: " + parsed.error());
        if (manifest.encrypted)
            return std::unexpected("the document is encrypted (password-protected)");
    }
    auto reader = zip->open_entry("content.xml", max_content_part);
    if (!reader)
        return std::unexpected(reader.error());
    TableNamesHandler tables;
    XmlStream xml(std::move(*reader), tables);
    while (true) {
        auto more = xml.run();
        if (!more)
            return std::unexpected("content: " + more.error());
        if (!*more)
            break;
    }
    return std::make_unique<OdsWorkbook>(std::move(*zip), std::move(tables.names));
}

} // namespace workbook::detail
