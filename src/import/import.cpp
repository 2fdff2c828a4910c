// File kinds, staging a file, and the direct import of a file into a folder.
#include "import/import.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/text_copy.hpp"

namespace import {

namespace {

constexpr std::array<std::string_view, 5> kWorkbookExtensions = {"xlsx", "xlsm", "xlsb", "xls", "ods"};
constexpr std::array<std::string_view, 3> kTextExtensions = {"csv", "tsv", "txt"};

// The part of the last path component after its last point; a name like ".csv" has none.
std::optional<std::string> extension_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || !unicode::is_valid_utf8(ext)) {
        return std::nullopt;
    }
    std::string lower(ext);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return lower;
}

std::string supported_list() {
    std::string out;
    for (auto list : {std::span<const std::string_view>(kWorkbookExtensions),
                      std::span<const std::string_view>(kTextExtensions)}) {
        for (std::string_view ext : list) {
            out += out.empty() ? "." : ", .";
            out += ext;
        }
    }
    return out;
}

struct Dialect {
    std::string delimiter;
    std::optional<char> quote;
    std::optional<char> escape;
};

// The first record (as its 1-based line in the file) whose field count differs from the header's,
// with both counts; none when the first lines agree.
struct RaggedLine {
    std::uint64_t line;
    std::uint64_t fields;
    std::uint64_t header_fields;
};

std::optional<RaggedLine> first_ragged_line(const std::string& path, const Dialect& d) {
    constexpr std::uint64_t kRecordsScanned = 100000;
    std::ifstream in(path, std::ios::binary);
    if (!in || d.delimiter.empty()) {
        return std::nullopt;
    }
    std::uint64_t line = 1, record_line = 1, fields = 1, records = 0, header_fields = 0;
    bool quoted = false, any = false;
    std::string pending; // the tail of a delimiter being matched
    auto end_record = [&]() -> std::optional<RaggedLine> {
        if (!any) {
            return std::nullopt; // blank lines are skipped by the reader too
        }
        if (records++ == 0) {
            header_fields = fields;
        } else if (fields != header_fields) {
            return RaggedLine{record_line, fields, header_fields};
        }
        return std::nullopt;
    };
    char c = 0;
    while (records < kRecordsScanned && in.get(c)) {
        if (quoted) {
            if (d.escape && c == *d.escape && d.escape != d.quote) {
                in.get(c);
            } else if (c == *d.quote) {
                quoted = false;
            }
            line += c == '\n';
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (c == '\r' && in.peek() == '\n') {
                in.get(c);
            }
            if (auto ragged = end_record()) {
                return ragged;
            }
            ++line;
            record_line = line;
            fields = 1;
            any = false;
            continue;
        }
        any = true;
        if (d.quote && c == *d.quote) {
            quoted = true;
        } else if (c == d.delimiter[0] && d.delimiter.size() == 1) {
            ++fields;
        } else if (c == d.delimiter[0]) {
            pending.assign(1, c);
            while (pending.size() < d.delimiter.size() && in.peek() == d.delimiter[pending.size()]) {
                pending.push_back(static_cast<char>(in.get()));
            }
            fields += pending == d.delimiter;
        }
    }
    return records < kRecordsScanned ? end_record() : std::nullopt;
}

// The engine's reader, meeting rows near the top whose number of fields differs from the header's,
// either gives up on the delimiter and reads one column named after the whole header line, or takes
// the first odd row for the header and skips every line above it. Either way the file would be
// imported wrong without a word, so it is refused, naming the line that breaks it. A file of one
// column by nature keeps a header without the delimiter and passes.
Result<> refuse_ragged(db::Connection& conn, std::string_view path, const staging::ReadOptions& options,
                       std::uint64_t sniffed_skip, const std::vector<std::string>& columns) {
    if (options.skip_rows) {
        return {}; // the rows above the header were counted by the user, and the engine skips no more
    }
    const std::string file = staging::csv_path_literal(path);
    const std::string arguments = staging::read_csv_arguments(options);
    const bool skipped = sniffed_skip > 0;
    if (!skipped && columns.size() != 1) {
        return {};
    }
    auto sniffed = conn.query("SELECT Delimiter, Quote, Escape FROM sniff_csv(" + file + arguments +
                              ", null_padding = true)");
    if (!sniffed || sniffed->row_count() == 0) {
        return {};
    }
    auto one_char = [](std::optional<std::string> v) -> std::optional<char> {
        return v && v->size() == 1 ? std::optional<char>((*v)[0]) : std::nullopt; // "(empty)" means none
    };
    const Dialect dialect{sniffed->text(0, 0).value_or(""), one_char(sniffed->text(1, 0)),
                          one_char(sniffed->text(2, 0))};
    const bool collapsed = columns.size() == 1 && !dialect.delimiter.empty() &&
                           columns.front().find(dialect.delimiter) != std::string::npos;
    if (!skipped && !collapsed) {
        return {};
    }
    if (auto ragged = first_ragged_line(std::string(path), dialect)) {
        std::string message =
            text::format("CSV import failed: line {} has {} fields but the header line has {}", ragged->line,
                         ragged->fields, ragged->header_fields);
        // A title or a count of records above the header is one field wide.
        if (ragged->header_fields == 1 && ragged->fields > 1) {
            message +=
                text::format("; if the lines above it are a title, set Skip rows to {}", ragged->line - 1);
        }
        return fail(message);
    }
    return fail(
        "CSV import failed: the first line is not the header of the rows below it; if the lines above "
        "the header are a title, set Skip rows to their number");
}

// True when the file holds nothing but blanks and line breaks (after a byte-order mark): the
// engine's reader would make a table of one invented column out of it.
bool holds_nothing(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    std::uint64_t at = 0;
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (in.get(c)) {
        if (at < kBom.size() && c == kBom[at]) {
            ++at;
            continue;
        }
        if (at > 0 && at < kBom.size()) {
            return false; // a broken mark is content
        }
        at = kBom.size();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> number_after(std::string_view message, std::string_view label) {
    const std::size_t at = message.find(label);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    bool any = false;
    for (std::size_t i = at + label.size(); i < message.size() && message[i] >= '0' && message[i] <= '9';
         ++i) {
        n = n * 10 + static_cast<std::uint64_t>(message[i] - '0');
        any = true;
    }
    return any ? std::optional(n) : std::nullopt;
}

std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes + 50000) / 100000;
    return text::format("{}.{} MB", text::grouped(tenths / 10), tenths % 10);
}

// The engine's reader explains a refusal in its own terms (its sniffer's search space, options the
// user cannot set); the cases a user can act on are told in terms of the file.
std::string not_utf8(const std::string& path) {
    return text::format("CSV import failed: the file is not UTF-8 text; it looks like {}, so choose that "
                        "encoding and read it again",
                        text_copy::display_name(text_copy::likely_encoding(path)));
}

std::string csv_failure(std::string_view path, std::string_view read_path, std::string_view engine_message) {
    if (engine_message.find("Maximum line size") != std::string_view::npos) {
        const auto limit = number_after(engine_message, "Maximum line size of ");
        const auto size = number_after(engine_message, "Actual Size:");
        if (limit && size) {
            return text::format("CSV import failed: a line of the file holds {}, more than the {} one line "
                                "may hold; split the long values or import the file as a workbook",
                                megabytes(*size), megabytes(*limit));
        }
        return "CSV import failed: a line of the file is longer than one line may be";
    }
    if (engine_message.find("Invalid unicode") != std::string_view::npos && path == read_path) {
        return not_utf8(std::string(path));
    }
    // Lines that change their ending only far into the file pass the look at its first megabyte
    // that would have had it copied with one kind of line ending.
    if (engine_message.find("Error when sniffing file") != std::string_view::npos ||
        engine_message.find("invalid state") != std::string_view::npos) {
        if (const std::uint64_t line = text_copy::first_line_end_change(std::string(read_path)); line > 0) {
            return text::format(
                "CSV import failed: the file's lines end in two ways (Windows CR LF and Unix LF), "
                "changing at line {}; save it with one kind of line ending and import it again",
                line);
        }
    }
    return text::format("CSV import failed: {}", engine_message);
}

// The whole-file row and non-blank counts of a text file, taken on a connection of their own while
// the staging thread copies and samples the first rows. The count reads the whole file, the largest
// part of a staging, and nothing needs it before the column descriptions are put together.
class WholeFileCount {
  public:
    explicit WholeFileCount(db::Connection conn, std::string source)
        : conn_(std::move(conn)), source_(std::move(source)),
          counted_(std::async(std::launch::async, [this] { return count(); })) {}
    WholeFileCount(const WholeFileCount&) = delete;
    WholeFileCount& operator=(const WholeFileCount&) = delete;
    ~WholeFileCount() { stop(); }

    // The counts in the order of `columns`, the staged table's columns. The import cancel command
    // interrupts only the staging connection, so the wait watches the flag itself.
    Result<staging::NonBlankCounts> wait(db::Connection& conn, const std::vector<std::string>& columns,
                                         const std::atomic<bool>& cancel) {
        while (counted_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (cancel.load()) {
                stop();
                return fail("Import cancelled");
            }
        }
        auto counted = TRY(counted_.get());
        if (counted.first == columns) {
            return std::move(counted.second);
        }
        // The file changed between the two reads of its header: count it again for the staged columns.
        return staging::non_blank_counts(conn, source_, columns);
    }

  private:
    using Counted = Result<std::pair<std::vector<std::string>, staging::NonBlankCounts>>;

    Counted count() {
        auto header = TRY(conn_.query("SELECT * FROM " + source_ + " LIMIT 0"));
        std::vector<std::string> columns;
        for (std::uint64_t c = 0; c < header.column_count(); ++c) {
            columns.push_back(header.column_name(c));
        }
        if (stopping_.load()) {
            return fail("Import cancelled");
        }
        auto counts = TRY(staging::non_blank_counts(conn_, source_, columns));
        return std::pair(std::move(columns), std::move(counts));
    }

    // An interrupt that lands before the statement starts is lost, so it is repeated until the
    // count has ended.
    void stop() {
        if (!counted_.valid()) {
            return;
        }
        stopping_.store(true);
        while (counted_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            conn_.interrupt();
        }
        (void)counted_.get();
    }

    db::Connection conn_;
    std::string source_;
    std::atomic<bool> stopping_{false};
    std::future<Counted> counted_;
};

// How a staged text file is read: the file the engine reads (the file or its UTF-8 copy), the
// encoding it was read in, the options given and the same settled with what the sniffer found.
struct CsvRead {
    std::string read_path;
    std::string encoding;
    staging::ReadOptions given;
    staging::ReadOptions options;
    std::uint64_t sniffed_skip = 0;
};

// The encoding the file is read in: the one chosen, else the one its byte-order mark names, else
// UTF-8 when its first megabyte is UTF-8. A file that is not is refused with the encoding it most
// likely is in, for the user to confirm.
Result<std::string> encoding_of(const std::string& path, const staging::ReadOptions& options) {
    if (options.encoding) {
        return *options.encoding;
    }
    if (std::string bom = text_copy::bom_encoding(path); !bom.empty()) {
        return bom;
    }
    if (!text_copy::head_is_utf8(path)) {
        return fail(not_utf8(path));
    }
    return std::string("utf-8");
}

// The engine reads UTF-8 with one kind of line ending; anything else it reads from a copy made
// beside the database, named after the staging id.
Result<CsvRead> prepare_read(db::Connection& conn, std::string_view staging_id, const std::string& path,
                             const staging::ReadOptions& options, const std::atomic<bool>& cancel) {
    auto encoding = TRY(encoding_of(path, options));
    CsvRead read{path, encoding, options, options, 0};
    if (encoding == "utf-8" && !text_copy::head_mixes_line_ends(path)) {
        return read;
    }
    auto dir = TRY(staging::files_dir(conn));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    read.read_path = (dir / (std::string(staging_id) + ".csv")).string();
    TRY(text_copy::copy_as_utf8(path, read.read_path, encoding, cancel));
    return read;
}

// The dialect the engine's sniffer finds under the options given, settled into the options.
Result<> settle_dialect(db::Connection& conn, std::string_view path, CsvRead& read) {
    auto sniffed =
        conn.query("SELECT Delimiter, Quote, Escape, NewLineDelimiter, Comment, SkipRows FROM sniff_csv(" +
                   staging::csv_path_literal(read.read_path) + staging::read_csv_arguments(read.given) + ")");
    if (!sniffed) {
        return fail(csv_failure(path, read.read_path, sniffed.error().message));
    }
    if (sniffed->row_count() == 0) {
        return {};
    }
    auto text_at = [&](std::uint64_t column) {
        const std::string v = sniffed->text(column, 0).value_or("");
        return v == "(empty)" ? std::string() : v;
    };
    staging::ReadOptions& o = read.options;
    o.delimiter = o.delimiter ? o.delimiter : std::optional(text_at(0));
    o.quote = o.quote ? o.quote : std::optional(text_at(1));
    o.escape = text_at(2);
    o.new_line = text_at(3);
    o.comment = text_at(4);
    read.sniffed_skip =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, sniffed->int64(5, 0).value_or(0)));
    o.skip_rows = o.skip_rows ? o.skip_rows : std::optional(read.sniffed_skip);
    if (o.delimiter->empty() || o.new_line->empty()) {
        read.options = read.given; // nothing to settle: the reader sniffs as it always has
    }
    return {};
}

// The header line's fields as the file writes them; the engine's reader names a column whose header
// is empty or repeats another on its own (column2, amount_1). Empty when the file has no header row
// or the line cannot be read so.
std::vector<std::string> header_row(db::Connection& conn, const CsvRead& read) {
    if (!read.options.header) {
        return {};
    }
    staging::ReadOptions plain = read.options;
    plain.header = false;
    plain.decimal_comma = false;
    auto first = conn.query("SELECT * FROM " + staging::read_csv_text(read.read_path, plain) + " LIMIT 1");
    std::vector<std::string> texts;
    if (first && first->row_count() == 1) {
        for (std::uint64_t c = 0; c < first->column_count(); ++c) {
            texts.push_back(first->text(c, 0).value_or(""));
        }
    }
    return texts;
}

// How the file was read, as the interface shows it.
staging::ReadAs read_as(const CsvRead& read) {
    auto shown = [](const std::optional<std::string>& v) {
        return v && !v->empty() ? v : std::nullopt; // an empty quote means none
    };
    return staging::ReadAs{shown(read.options.delimiter),
                           shown(read.options.quote),
                           read.encoding,
                           read.options.skip_rows.value_or(read.sniffed_skip),
                           read.options.header,
                           read.options.decimal_comma ? "," : "."};
}

// Copies the first rows of a text file into the staged table and starts the whole-file count.
Result<std::unique_ptr<WholeFileCount>> begin_csv(db::Connection& conn, std::string_view staging_id,
                                                  std::string_view path, const CsvRead& read,
                                                  const ProgressFn& progress) {
    const std::string source = staging::read_csv_text(read.read_path, read.options);
    auto counter = TRY(conn.clone());
    auto whole = std::make_unique<WholeFileCount>(std::move(counter), source);
    auto header = conn.query("SELECT * FROM " + source + " LIMIT 0");
    if (!header) {
        return fail(csv_failure(path, read.read_path, header.error().message));
    }
    std::string definitions;
    for (std::uint64_t c = 0; c < header->column_count(); ++c) {
        definitions += text::format("{}{} {}", c ? ", " : "", names::quote_ident(header->column_name(c)),
                                    staging::kStagedColumnType);
    }
    const std::string staged = staging::staged_ref(staging_id);
    for (const std::string& statement : {text::format("CREATE TABLE {} ({})", staged, definitions),
                                         text::format("INSERT INTO {} SELECT * FROM {} LIMIT {}", staged,
                                                      source, staging::kStagedRowLimit)}) {
        if (auto done = conn.execute(statement); !done) {
            return fail(csv_failure(path, read.read_path, done.error().message));
        }
    }
    auto columns = TRY(staging::staged_columns_in(conn, std::nullopt, staging_id));
    TRY(refuse_ragged(conn, read.read_path, read.given, read.sniffed_skip, columns));
    (void)progress;
    return whole;
}

// Waits for the whole-file count and records it as the file's CSV source.
Result<staging::NonBlankCounts> finish_csv(db::Connection& conn, std::string_view staging_id,
                                           std::string_view path, const CsvRead& read, WholeFileCount& whole,
                                           const std::atomic<bool>& cancel, const ProgressFn& progress) {
    auto columns = TRY(staging::staged_columns_in(conn, std::nullopt, staging_id));
    auto counts = whole.wait(conn, columns, cancel);
    if (!counts) {
        return cancel.load() ? forward_error(std::move(counts))
                             : fail(csv_failure(path, read.read_path, counts.error().message));
    }
    staging::CsvSource record{std::string(path), counts->rows, {}, read.read_path, read.options};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        record.non_blank.emplace_back((columns)[i], counts->counts[i]);
    }
    TRY(staging::record_csv_source(conn, staging_id, record));
    progress(counts->rows, counts->rows);
    return counts;
}

// The start of every staging of a text file: progress from nothing, and the file made readable.
Result<CsvRead> open_csv(db::Connection& conn, std::string_view staging_id, std::string_view path,
                         const staging::ReadOptions& options, const std::atomic<bool>& cancel,
                         const ProgressFn& progress) {
    progress(0, 0);
    if (holds_nothing(std::string(path))) {
        return fail("CSV import failed: the file is empty");
    }
    auto read = TRY(prepare_read(conn, staging_id, std::string(path), options, cancel));
    TRY(settle_dialect(conn, path, read));
    return read;
}

// A staging that failed or was cancelled leaves nothing behind; a cancel wins over the message of
// the statement it interrupted.
Error end_staging(db::Connection& conn, const std::string& id, const std::atomic<bool>& cancel,
                  std::optional<Error> failure) {
    (void)staging::discard(conn, id);
    if (cancel.load()) {
        return Error{"Import cancelled"};
    }
    return failure ? *failure : Error{"Import failed"};
}

} // namespace

void to_json(nlohmann::ordered_json& out, const ImportProgress& value) {
    out = nlohmann::ordered_json::object();
    out["done"] = value.done;
    out["total"] = value.total;
}

Result<FileKind> detect_kind(std::string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(path), ec);
    if (ec || !std::filesystem::exists(status)) {
        return fail(text::format("File not found: {}", path));
    }
    if (!std::filesystem::is_regular_file(status)) {
        return fail(text::format("Not a file: {}", path));
    }
    const auto ext = extension_of(path);
    if (ext) {
        for (std::string_view w : kWorkbookExtensions) {
            if (*ext == w) {
                return FileKind::Workbook;
            }
        }
        for (std::string_view t : kTextExtensions) {
            if (*ext == t) {
                return FileKind::Csv;
            }
        }
    }
    return fail(text::format("Unsupported file type {}. Supported formats: {}",
                             ext ? "." + *ext : "(no extension)", supported_list()));
}

Result<std::vector<std::string>> list_sheets(std::string_view path) {
    auto kind = TRY(detect_kind(path));
    if (kind == FileKind::Csv) {
        return std::vector<std::string>{};
    }
    return workbook_sheets(path);
}

Result<std::vector<std::uint64_t>> stage_csv(db::Connection& conn, std::string_view staging_id,
                                             std::string_view path, const std::atomic<bool>& cancel,
                                             const ProgressFn& progress,
                                             const staging::ReadOptions& options) {
    auto read = TRY(open_csv(conn, staging_id, path, options, cancel, progress));
    auto begun = TRY(begin_csv(conn, staging_id, path, read, progress));
    TRY(finish_csv(conn, staging_id, path, read, *begun, cancel, progress));
    return std::vector<std::uint64_t>{};
}

Result<staging::StagedImport> stage_file(db::Connection& conn, std::string_view path,
                                         std::optional<std::string_view> sheet,
                                         const std::atomic<bool>& cancel, const ProgressFn& progress,
                                         const staging::ReadOptions& options) {
    auto kind = TRY(detect_kind(path));
    TRY(staging::validate(options));
    TRY(staging::ensure_schema(conn));
    const std::string id = staging::new_staging_id();

    std::vector<std::uint64_t> error_counts;
    std::vector<std::string> header_texts;
    std::optional<std::string> staged_sheet;
    staging::ReadAs as{std::nullopt,   std::nullopt, std::nullopt, options.skip_rows.value_or(0),
                       options.header, "."};
    // A text file's whole-file count runs while its staged rows are profiled, and is waited for
    // (and recorded) only when the profile needs its blank counts.
    std::optional<CsvRead> read;
    std::unique_ptr<WholeFileCount> whole;
    std::optional<Result<staging::NonBlankCounts>> counted;
    auto finish_count = [&]() -> Result<staging::NonBlankCounts> {
        if (!counted) {
            counted = finish_csv(conn, id, path, *read, *whole, cancel, progress);
        }
        return *counted;
    };
    if (kind == FileKind::Csv) {
        auto opened = open_csv(conn, id, path, options, cancel, progress);
        if (!opened) {
            return std::unexpected(end_staging(conn, id, cancel, opened.error()));
        }
        read = std::move(*opened);
        auto begun = begin_csv(conn, id, path, *read, progress);
        if (!begun) {
            return std::unexpected(end_staging(conn, id, cancel, begun.error()));
        }
        whole = std::move(*begun);
        as = read_as(*read);
        header_texts = header_row(conn, *read);
    } else {
        auto staged = stage_workbook(conn, id, path, sheet, cancel, progress, options);
        if (!staged) {
            return std::unexpected(end_staging(conn, id, cancel, staged.error()));
        }
        error_counts = std::move(staged->error_counts);
        header_texts = std::move(staged->header_texts);
        staged_sheet = std::move(staged->sheet);
    }
    if (cancel.load()) {
        return std::unexpected(end_staging(conn, id, cancel, std::nullopt));
    }

    auto described = [&]() -> Result<staging::StagedImport> {
        auto columns =
            whole ? staging::profile(conn, id, error_counts, &cancel, finish_count, options.detect_rows)
                  : staging::profile(conn, id, error_counts, &cancel, options.detect_rows);
        if (!columns) {
            // A failure of the whole-file count comes first, as the count belongs to the staging.
            if (whole) {
                TRY(finish_count());
            }
            return forward_error(std::move(columns));
        }
        for (std::size_t c = 0; c < columns->size() && c < header_texts.size(); ++c) {
            if (unicode::trim(header_texts[c]) != (*columns)[c].source) {
                (*columns)[c].original_name = header_texts[c];
            }
        }
        auto record = TRY(staging::csv_source(conn, std::nullopt, id));
        std::uint64_t rows = 0;
        if (record) {
            rows = (record)->row_count;
        } else {
            auto counted = TRY(conn.query("SELECT count(*) FROM " + staging::staged_ref(id)));
            rows = static_cast<std::uint64_t>(std::max<std::int64_t>(0, counted.int64(0, 0).value_or(0)));
        }
        auto table = TRY(staging::suggest_table_name(conn, path));
        return staging::StagedImport{
            id, std::string(path), staged_sheet, rows, std::move(table), std::move(*columns), as};
    }();
    if (!described) {
        return std::unexpected(end_staging(conn, id, cancel, described.error()));
    }
    return described;
}

Result<TableMeta> import_file(db::Connection& conn, std::string_view path,
                              std::optional<std::string_view> sheet, const std::atomic<bool>& cancel,
                              const ProgressFn& progress) {
    auto staged = TRY(stage_file(conn, path, sheet, cancel, progress));
    auto committed = staging::commit(conn, staged.staging_id, staged.suggested_table,
                                     staging::default_specs(staged.columns));
    if (!committed) {
        (void)staging::discard(conn, staged.staging_id);
        return forward_error(std::move(committed));
    }
    return std::move(committed->meta);
}

} // namespace import
