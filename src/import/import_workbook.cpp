// The workbook half of staging: one sheet streamed from the spreadsheet reader into the staged
// table through the engine's appender, as text columns.
#include <unordered_map>
#include <unordered_set>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/import.hpp"
#include "workbook/workbook.hpp"

namespace import {

namespace {

constexpr std::uint64_t kCancelInterval = 1000;
constexpr std::uint64_t kProgressInterval = 25000;

// The same names as `names::unique_name` applied one after another, without its rescans: a wide
// header of repeated names would otherwise take cubic time. The set only grows, so the first free
// number of a base never moves backwards and the search can resume where it stopped.
class UniqueNames {
  public:
    std::string add(const std::string& base) {
        std::string name = base;
        const std::string lowered = text::ascii_lower(base);
        if (taken_.contains(lowered)) {
            std::uint64_t& next = next_suffix_[lowered];
            if (next < 2) {
                next = 2;
            }
            while (taken_.contains(text::ascii_lower(text::format("{}_{}", base, next)))) {
                ++next;
            }
            name = text::format("{}_{}", base, next);
        }
        taken_.insert(text::ascii_lower(name));
        return name;
    }

  private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::uint64_t> next_suffix_;
};

Error sheet_unreadable(std::string_view path, std::string_view sheet, std::string_view reader_error) {
    return Error{workbook::could_not_read(path, workbook::sheet_error(sheet, reader_error))};
}

// The sheet asked for by its exact name, or the first one.
Result<std::size_t> choose_sheet(const std::vector<std::string>& names,
                                 std::optional<std::string_view> wanted) {
    if (!wanted) {
        if (names.empty()) {
            return fail("Workbook has no sheets");
        }
        return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == *wanted) {
            return i;
        }
    }
    return fail(text::format("Sheet '{}' not found. Available sheets: {}", *wanted, text::join(names)));
}

// Column letters of a zero-based column: 0 is A, 25 is Z, 26 is AA.
std::string column_letters(std::uint64_t column) {
    std::string letters;
    for (std::uint64_t n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::string range_text(const workbook::UsedRange& range) {
    return text::format("{}{}:{}{}", column_letters(range.first_column), std::uint64_t{range.first_row} + 1,
                        column_letters(std::uint64_t{range.first_column} + range.column_count - 1),
                        std::uint64_t{range.first_row} + range.row_count);
}

// Every cell of the used range becomes a staged value, empty or not. A sheet holding a stray
// cell far from its data (A1 and XFD1048576) spans billions of cells that no memory holds; it is
// refused before loading starts, rather than failing deep in the engine after a long wait.
constexpr std::uint64_t kMaxStagedCells = 1'000'000'000;

Error too_large(std::string_view sheet, const workbook::UsedRange& range) {
    return Error{text::format("Sheet '{}' is too large to import: its cells span {} ({} cells, most of them "
                              "probably empty). Delete the cells outside the data, save the workbook and "
                              "import it again",
                              sheet, range_text(range),
                              text::grouped(std::uint64_t{range.row_count} * range.column_count))};
}

Result<> append_cell(db::Appender& appender, const workbook::Cell& cell, std::uint64_t& errors) {
    if (std::holds_alternative<workbook::ErrorValue>(cell)) {
        ++errors;
        return appender.append_null();
    }
    if (std::holds_alternative<workbook::Empty>(cell)) {
        return appender.append_null();
    }
    // Text is by far the most common cell; hand it over without a copy.
    if (const auto* value = std::get_if<workbook::Text>(&cell)) {
        return appender.append(std::string_view(value->value));
    }
    return appender.append(std::string_view(import::to_text(cell)));
}

} // namespace

std::string to_text(const workbook::Cell& cell) { return workbook::to_text(cell); }

std::vector<std::string> column_names(const std::vector<workbook::Cell>& header, std::size_t column_count) {
    std::vector<std::string> out;
    out.reserve(column_count);
    UniqueNames unique;
    for (std::size_t i = 0; i < column_count; ++i) {
        const std::string cell_text = i < header.size() ? import::to_text(header[i]) : std::string();
        std::string base(unicode::trim(cell_text));
        if (base.empty()) {
            base = text::format("col_{}", i + 1);
        }
        out.push_back(unique.add(base));
    }
    return out;
}

Result<std::vector<std::string>> workbook_sheets(std::string_view path) {
    auto book = workbook::open(std::filesystem::path(path));
    if (!book) {
        return fail(workbook::could_not_read(path, book.error()));
    }
    return (*book)->sheet_names();
}

Result<StagedSheet> stage_workbook(db::Connection& conn, std::string_view staging_id, std::string_view path,
                                   std::optional<std::string_view> wanted, const std::atomic<bool>& cancel,
                                   const ProgressFn& progress) {
    auto book = workbook::open(std::filesystem::path(path));
    if (!book) {
        return fail(workbook::could_not_read(path, book.error()));
    }
    const std::vector<std::string>& names = (*book)->sheet_names();
    auto index = choose_sheet(names, wanted);
    if (!index) {
        return forward_error(std::move(index));
    }
    const std::string& sheet_name = names[*index];
    auto sheet = (*book)->open_sheet(*index);
    if (!sheet) {
        return std::unexpected(sheet_unreadable(path, sheet_name, sheet.error()));
    }
    // Finding the used range reads the whole sheet once; a cancel meanwhile stops here.
    if (cancel.load()) {
        return StagedSheet{{}, sheet_name};
    }
    const workbook::UsedRange range = (*sheet)->range();
    if (range.empty()) {
        return fail(text::format("Sheet '{}' is empty", sheet_name));
    }
    if (std::uint64_t{range.row_count} * range.column_count > kMaxStagedCells) {
        return std::unexpected(too_large(sheet_name, range));
    }

    std::vector<workbook::Cell> row;
    auto header = (*sheet)->next_row(row);
    if (!header) {
        return std::unexpected(sheet_unreadable(path, sheet_name, header.error()));
    }
    if (!*header) {
        row.clear();
    }
    const std::size_t width = range.column_count;
    const std::vector<std::string> columns = column_names(row, width);
    std::string definitions;
    for (const std::string& column : columns) {
        if (!definitions.empty()) {
            definitions += ", ";
        }
        definitions += names::quote_ident(column) + " VARCHAR";
    }
    if (auto created =
            conn.execute(text::format("CREATE TABLE {} ({})", staging::staged_ref(staging_id), definitions));
        !created) {
        return fail(text::format("Failed to create staging table: {}", created.error().message));
    }

    const std::uint64_t total = range.row_count - 1;
    auto appender = db::Appender::create(conn, std::string(staging::kStagingSchema), std::string(staging_id));
    if (!appender) {
        return fail(text::format("Failed to start loading: {}", appender.error().message));
    }
    StagedSheet result{std::vector<std::uint64_t>(width, 0), sheet_name};
    std::uint64_t stored = 0;
    while (true) {
        auto more = (*sheet)->next_row(row);
        if (!more) {
            return std::unexpected(sheet_unreadable(path, sheet_name, more.error()));
        }
        if (!*more) {
            break;
        }
        Result<> appended;
        for (std::size_t c = 0; c < width && appended; ++c) {
            appended = c < row.size() ? append_cell(*appender, row[c], result.error_counts[c])
                                      : appender->append_null();
        }
        if (appended) {
            appended = appender->end_row();
        }
        if (!appended && appended.error().message.find("Failed to allocate") != std::string::npos) {
            return std::unexpected(too_large(sheet_name, range));
        }
        if (!appended) {
            // One-based sheet row: the header's row, one more for the header, then the rows stored.
            const std::uint64_t sheet_row = std::uint64_t{range.first_row} + 2 + stored;
            return fail(text::format("Row {} (sheet '{}') could not be stored: {}", sheet_row, sheet_name,
                                     appended.error().message));
        }
        ++stored;
        if (stored % kCancelInterval == 0 && cancel.load()) {
            return result;
        }
        if (stored % kProgressInterval == 0) {
            progress(stored, total);
        }
    }
    if (auto flushed = appender->flush(); !flushed) {
        if (flushed.error().message.find("Failed to allocate") != std::string::npos) {
            return std::unexpected(too_large(sheet_name, range));
        }
        return fail(text::format("Failed to finish loading: {}", flushed.error().message));
    }
    progress(stored, total);
    return result;
}

} // namespace import
