// The workbook half of staging: one sheet streamed from the spreadsheet reader into the staged
// table through the engine's appender, as text columns.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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

// Reading a sheet (inflating, parsing, building cells) and storing its rows take about as long as
// each other. A reader thread keeps a few batches of rows ahead of the loading, so staging takes
// the longer of the two rather than their sum. Rows change hands by swapping, so their buffers are
// reused rather than made again.
class ReadAhead final : public workbook::RowReader {
  public:
    explicit ReadAhead(workbook::RowReader& inner) : inner_(inner), thread_([this] { read(); }) {}

    ~ReadAhead() override {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::expected<bool, std::string> next(workbook::StoredRow& row) override {
        while (at_ == current_.count) {
            if (current_.error) {
                return std::unexpected(*current_.error);
            }
            if (current_.end) {
                return false;
            }
            std::unique_lock lock(mutex_);
            if (!current_.rows.empty()) {
                spare_.push_back(std::move(current_));
            }
            changed_.wait(lock, [&] { return !ready_.empty(); });
            current_ = std::move(ready_.front());
            ready_.pop_front();
            at_ = 0;
            changed_.notify_all();
        }
        std::swap(row, current_.rows[at_++]);
        return true;
    }

    std::optional<std::uint32_t> stated_last_row() const override {
        const std::lock_guard lock(mutex_);
        return stated_;
    }

  private:
    static constexpr std::size_t kBatchRows = 1024;
    static constexpr std::size_t kBatchesAhead = 4;

    struct Batch {
        std::vector<workbook::StoredRow> rows;
        std::size_t count = 0;
        std::optional<std::string> error;
        bool end = false;
    };

    void read() {
        while (true) {
            Batch batch;
            {
                const std::lock_guard lock(mutex_);
                if (!spare_.empty()) {
                    batch = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            batch.count = 0;
            while (batch.count < kBatchRows) {
                if (batch.rows.size() == batch.count) {
                    batch.rows.emplace_back();
                }
                auto more = inner_.next(batch.rows[batch.count]);
                if (!more) {
                    batch.error = std::move(more.error());
                    break;
                }
                if (!*more) {
                    batch.end = true;
                    break;
                }
                ++batch.count;
            }
            const bool last = batch.error || batch.end;
            std::unique_lock lock(mutex_);
            stated_ = inner_.stated_last_row();
            changed_.wait(lock, [&] { return stopped_ || ready_.size() < kBatchesAhead; });
            if (stopped_) {
                return;
            }
            ready_.push_back(std::move(batch));
            changed_.notify_all();
            if (last) {
                return;
            }
        }
    }

    workbook::RowReader& inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    std::vector<Batch> spare_;
    std::optional<std::uint32_t> stated_;
    bool stopped_ = false;
    // The batch being handed out, only ever touched by the loading thread.
    Batch current_;
    std::size_t at_ = 0;
    std::thread thread_;
};

// Loads a sheet in one read of its stored rows, finding the used range on the way (a range the
// file states may be wrong, and finding it by a separate read doubles the work). The header is
// the first row holding a value; the table starts with that row's columns and gains one whenever
// a later row reaches further. Rows without values between two stored rows are staged empty; the
// rows after the last stored one never are. A column found left of every earlier one (a note left
// of the header, say) is added last and the table is put back in sheet order at the end.
class SheetLoader {
  public:
    SheetLoader(db::Connection& conn, std::string_view staging_id, std::string_view path,
                const std::string& sheet, workbook::RowReader& rows, const staging::ReadOptions& options)
        : conn_(conn), id_(staging_id), path_(path), sheet_(sheet), rows_(rows), options_(options),
          position_(kSheetColumns, kNone), errors_(kSheetColumns, 0) {}

    Result<StagedSheet> load(const std::atomic<bool>& cancel, const ProgressFn& progress) {
        workbook::StoredRow row;
        auto first = rows_.next(row);
        if (!first) {
            return std::unexpected(unreadable(first.error()));
        }
        if (!*first) {
            return fail(text::format("Sheet '{}' is empty", sheet_));
        }
        // Skipped rows (a title block, say) count from the first row holding a value.
        const std::uint64_t skip = options_.skip_rows.value_or(0);
        for (const std::uint64_t top = row.row; row.row < top + skip;) {
            auto more = rows_.next(row);
            if (!more) {
                return std::unexpected(unreadable(more.error()));
            }
            if (!*more) {
                return fail(text::format("Sheet '{}' holds nothing below the {} rows skipped", sheet_, skip));
            }
        }
        range_ = {row.row, row.cells[0].column, 1, row.cells[row.size - 1].column - row.cells[0].column + 1};
        if (options_.header) {
            header_.assign(row.cells.begin(), row.cells.begin() + static_cast<std::ptrdiff_t>(row.size));
        }
        TRY(create_table());
        const std::uint64_t stated = rows_.stated_last_row().value_or(0);
        const std::uint64_t header_row = std::uint64_t{range_.first_row} + (options_.header ? 1 : 0);
        const std::uint64_t estimate = stated > header_row ? stated - header_row : 0;
        std::uint64_t stored = 0;
        if (!options_.header) {
            TRY(append(row, stored));
            ++stored;
        }
        while (true) {
            auto more = rows_.next(row);
            if (!more) {
                return std::unexpected(unreadable(more.error()));
            }
            if (!*more) {
                break;
            }
            const std::uint32_t left = std::min(range_.first_column, row.cells[0].column);
            const std::uint32_t right =
                std::max(range_.first_column + range_.column_count - 1, row.cells[row.size - 1].column);
            const workbook::UsedRange grown{range_.first_row, left, row.row - range_.first_row + 1,
                                            right - left + 1};
            if (std::uint64_t{grown.row_count} * grown.column_count > kMaxStagedCells) {
                return std::unexpected(too_large(sheet_, measure_rest(grown, row)));
            }
            if (grown.column_count != range_.column_count) {
                TRY(widen(left, right));
            }
            // Rows without values up to this one are staged empty.
            for (std::uint64_t r = std::uint64_t{range_.first_row} + range_.row_count; r <= row.row; ++r) {
                TRY(r < row.row ? append_empty(stored) : append(row, stored));
                ++stored;
                if (stored % kCancelInterval == 0 && cancel.load()) {
                    return StagedSheet{{}, sheet_};
                }
                if (stored % kProgressInterval == 0) {
                    progress(stored, std::max(estimate, stored));
                }
            }
            range_.row_count = grown.row_count;
        }
        if (auto flushed = appender_->flush(); !flushed) {
            if (flushed.error().message.find("Failed to allocate") != std::string::npos) {
                return std::unexpected(too_large(sheet_, range_));
            }
            return fail(text::format("Failed to finish loading: {}", flushed.error().message));
        }
        appender_.reset();
        if (out_of_order_) {
            TRY(put_in_sheet_order());
        }
        progress(stored, stored);
        StagedSheet result{std::vector<std::uint64_t>(range_.column_count, 0), sheet_, {}};
        for (std::uint32_t c = 0; c < range_.column_count; ++c) {
            result.error_counts[c] = errors_[range_.first_column + c];
        }
        if (options_.header) {
            for (const auto& cell : header_over(range_)) {
                result.header_texts.push_back(import::to_text(cell));
            }
        }
        return result;
    }

  private:
    static constexpr std::uint32_t kSheetColumns = 16384;
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

    Error unreadable(std::string_view reader_error) const {
        return sheet_unreadable(path_, sheet_, reader_error);
    }

    // The header row's cells placed over the columns of `range`.
    std::vector<workbook::Cell> header_over(const workbook::UsedRange& range) const {
        std::vector<workbook::Cell> dense(range.column_count);
        for (const auto& cell : header_) {
            dense[cell.column - range.first_column] = cell.value;
        }
        return dense;
    }

    Result<> create_table() {
        const std::vector<std::string> columns = column_names(header_over(range_), range_.column_count);
        std::string definitions;
        for (std::uint32_t c = 0; c < range_.column_count; ++c) {
            definitions += text::format("{}{} {}", c ? ", " : "", names::quote_ident(columns[c]),
                                        staging::kStagedColumnType);
            position_[range_.first_column + c] = c;
            order_.push_back(range_.first_column + c);
            unique_.add(columns[c]);
        }
        if (auto created =
                conn_.execute(text::format("CREATE TABLE {} ({})", staging::staged_ref(id_), definitions));
            !created) {
            return fail(text::format("Failed to create staging table: {}", created.error().message));
        }
        return open_appender();
    }

    Result<> open_appender() {
        auto appender = db::Appender::create(conn_, std::string(staging::kStagingSchema), std::string(id_));
        if (!appender) {
            return fail(text::format("Failed to start loading: {}", appender.error().message));
        }
        appender_.emplace(std::move(*appender));
        return {};
    }

    // Adds the columns between the new bounds and the old ones. Those right of the range get the
    // names they will keep (blank header cells, numbered on); those left of it a name for now.
    Result<> widen(std::uint32_t left, std::uint32_t right) {
        if (auto flushed = appender_->flush(); !flushed) {
            return fail(text::format("Failed to finish loading: {}", flushed.error().message));
        }
        appender_.reset();
        auto add = [&](std::uint32_t column, const std::string& name) -> Result<> {
            if (auto added =
                    conn_.execute(text::format("ALTER TABLE {} ADD COLUMN {} {}", staging::staged_ref(id_),
                                               names::quote_ident(name), staging::kStagedColumnType));
                !added) {
                return fail(text::format("Failed to widen the staging table: {}", added.error().message));
            }
            position_[column] = static_cast<std::uint32_t>(order_.size());
            order_.push_back(column);
            return {};
        };
        const std::uint32_t old_left = range_.first_column;
        const std::uint32_t old_right = range_.first_column + range_.column_count - 1;
        for (std::uint32_t c = old_right + 1; c <= right; ++c) {
            TRY(add(c, unique_.add(text::format("col_{}", c - old_left + 1))));
        }
        for (std::uint32_t c = left; c < old_left; ++c) {
            TRY(add(c, unique_.add(text::format("col_{}", c))));
            out_of_order_ = true;
        }
        range_.first_column = left;
        range_.column_count = right - left + 1;
        return open_appender();
    }

    Result<> stored_failure(std::uint64_t stored, const Error& error) const {
        if (error.message.find("Failed to allocate") != std::string::npos) {
            return std::unexpected(too_large(sheet_, range_));
        }
        // One-based sheet row: the first row's, one more for a header, then the rows stored.
        const std::uint64_t sheet_row = std::uint64_t{range_.first_row} + (options_.header ? 2 : 1) + stored;
        return fail(
            text::format("Row {} (sheet '{}') could not be stored: {}", sheet_row, sheet_, error.message));
    }

    Result<> append_empty(std::uint64_t stored) {
        Result<> appended;
        for (std::size_t c = 0; c < order_.size() && appended; ++c) {
            appended = appender_->append_null();
        }
        if (appended) {
            appended = appender_->end_row();
        }
        return appended ? appended : stored_failure(stored, appended.error());
    }

    Result<> append(workbook::StoredRow& row, std::uint64_t stored) {
        slots_.assign(order_.size(), nullptr);
        for (std::size_t i = 0; i < row.size; ++i) {
            slots_[position_[row.cells[i].column]] = &row.cells[i]; // a repeated position: the last wins
        }
        Result<> appended;
        for (std::size_t p = 0; p < slots_.size() && appended; ++p) {
            appended = slots_[p] ? append_cell(*appender_, slots_[p]->value, errors_[slots_[p]->column])
                                 : appender_->append_null();
        }
        if (appended) {
            appended = appender_->end_row();
        }
        return appended ? appended : stored_failure(stored, appended.error());
    }

    // A sheet too large to stage is refused, but with the range it really spans: the rest is read
    // for positions only.
    workbook::UsedRange measure_rest(workbook::UsedRange range, workbook::StoredRow& row) {
        std::uint32_t left = range.first_column;
        std::uint32_t right = range.first_column + range.column_count - 1;
        std::uint32_t last = row.row;
        while (true) {
            auto more = rows_.next(row);
            if (!more || !*more) {
                break;
            }
            left = std::min(left, row.cells[0].column);
            right = std::max(right, row.cells[row.size - 1].column);
            last = row.row;
        }
        return {range.first_row, left, last - range.first_row + 1, right - left + 1};
    }

    // Rewrites the table with its columns in sheet order and every name as the header gives it.
    Result<> put_in_sheet_order() {
        const std::vector<std::string> final_names = column_names(header_over(range_), range_.column_count);
        auto current = TRY(staging::staged_columns_in(conn_, std::nullopt, id_));
        std::string items;
        for (std::uint32_t c = 0; c < range_.column_count; ++c) {
            items += text::format("{}{} AS {}", c ? ", " : "",
                                  names::quote_ident((current)[position_[range_.first_column + c]]),
                                  names::quote_ident(final_names[c]));
        }
        const std::string sorted_id = std::string(id_) + "_sorted";
        const std::string staged = staging::staged_ref(id_);
        const std::string sql = text::format("BEGIN; CREATE TABLE {} AS SELECT {} FROM {}; DROP TABLE {}; "
                                             "ALTER TABLE {} RENAME TO {}; COMMIT;",
                                             staging::staged_ref(sorted_id), items, staged, staged,
                                             staging::staged_ref(sorted_id), names::quote_ident(id_));
        if (auto rewritten = conn_.execute(sql); !rewritten) {
            (void)conn_.execute("ROLLBACK");
            return fail(text::format("Failed to finish loading: {}", rewritten.error().message));
        }
        return {};
    }

    db::Connection& conn_;
    std::string_view id_;
    std::string_view path_;
    const std::string& sheet_;
    workbook::RowReader& rows_;
    const staging::ReadOptions& options_;
    std::optional<db::Appender> appender_;
    workbook::UsedRange range_;
    std::vector<workbook::StoredCell> header_;
    // Staged table position of each sheet column (kNone outside the range), and the reverse.
    std::vector<std::uint32_t> position_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint64_t> errors_;
    std::vector<const workbook::StoredCell*> slots_;
    UniqueNames unique_;
    bool out_of_order_ = false;
};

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
                                   const ProgressFn& progress, const staging::ReadOptions& options) {
    auto book = workbook::open(std::filesystem::path(path));
    if (!book) {
        return fail(workbook::could_not_read(path, book.error()));
    }
    const std::vector<std::string>& names = (*book)->sheet_names();
    auto index = TRY(choose_sheet(names, wanted));
    const std::string& sheet_name = names[index];
    auto rows = (*book)->read_rows(index);
    if (!rows) {
        return std::unexpected(sheet_unreadable(path, sheet_name, rows.error()));
    }
    ReadAhead ahead(**rows);
    SheetLoader loader(conn, staging_id, path, sheet_name, ahead, options);
    return loader.load(cancel, progress);
}

} // namespace import
