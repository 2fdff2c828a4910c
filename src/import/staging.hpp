#pragma once
// The staging store and everything done to a staged import: kind and date-format suggestion,
// preview, commit, discard and clean-up.
//
// A staged import is an all-text table in the schema `_staging`, named by its staging id, living
// either in a workspace's staging database (the import wizard) or in a folder database (direct
// imports). A staged text file also has a record of its path, its whole-file row count and its
// per-column non-blank counts, because only its first rows are staged.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "convert/column_kind.hpp"
#include "convert/convert.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

namespace staging {

inline constexpr std::string_view kStagingSchema = "_staging";
inline constexpr std::string_view kMetaSchema = "_staging_meta";
// The alias under which a workspace's staging database is attached to a folder database.
inline constexpr std::string_view kAttachAlias = "__quarn_staging";
// A delimited text file keeps only this many rows in its staged table.
inline constexpr std::uint64_t kStagedRowLimit = 100000;
// A staged column lives only until the commit or discard, which read it once. The engine's
// compression of text (trying dictionary and FSST forms on every segment it writes) costs about as
// much again as storing the values, for space the staging frees soon.
inline constexpr std::string_view kStagedColumnType = "VARCHAR USING COMPRESSION uncompressed";
inline constexpr std::string_view kGoneMessage =
    "This import is no longer available (it was cancelled or already finished). Choose the file again.";

// ---- records ------------------------------------------------------------------------------------

// How a file is read. What is left unset the engine detects (delimiter, quote, rows above the header
// of a text file) or takes as usual: UTF-8 (or what a byte-order mark says), field names in the
// first row, a decimal point, kinds judged on a sample of the rows.
struct ReadOptions {
    std::optional<std::string> delimiter;
    std::optional<std::string> quote;
    std::optional<std::string> encoding; // one of import::text_copy::kEncodings
    std::optional<std::uint64_t> skip_rows;
    bool header = true;
    bool decimal_comma = false;
    // Kinds are judged on the first this many rows, every staged row for 0, a sample when unset.
    std::optional<std::uint64_t> detect_rows;
    // Settled from what the engine's sniffer found when the file was staged, so that no later read
    // sniffs it again (on a wide file the sniffing costs about as much as the read).
    std::optional<std::string> escape;
    std::optional<std::string> new_line;
    std::optional<std::string> comment;
    bool operator==(const ReadOptions&) const = default;
};
// Refuses a delimiter, quote, encoding or decimal separator the reader cannot take.
Result<> validate(const ReadOptions& options);
// The options as they are kept with a staged text file, and back.
std::string options_text(const ReadOptions& options);
ReadOptions options_from_text(std::string_view text);

// How a staged file was read in the end: the options given, and what the engine detected for
// those left unset. Workbooks have no delimiter, quote or encoding.
struct ReadAs {
    std::optional<std::string> delimiter;
    std::optional<std::string> quote;
    std::optional<std::string> encoding;
    std::uint64_t skip_rows = 0;
    bool header = true;
    std::string decimal_separator = ".";
};

struct CsvSource {
    std::string path;
    std::uint64_t row_count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> non_blank;
    // The file the engine reads: the path itself, or a UTF-8 copy of it beside the database.
    std::string read_path;
    ReadOptions options;
};

struct ColumnSpec {
    std::string source;
    std::string name;
    ColumnKind kind;
    std::optional<std::string> format;
    bool include = true;
};

struct StagedColumn {
    std::string source;
    std::string suggested_name;
    ColumnKind suggested_kind;
    std::optional<std::string> suggested_format;
    std::vector<std::string> samples;
    std::uint64_t blank_count = 0;
    std::uint64_t excel_error_count = 0;
    // The field's name as the file's header row gives it, when the staged name differs from it (two
    // names alike, an empty name); none otherwise.
    std::optional<std::string> original_name;
};

struct StagedImport {
    std::string staging_id;
    std::string file_path;
    std::optional<std::string> sheet;
    std::uint64_t row_count = 0;
    std::string suggested_table;
    std::vector<StagedColumn> columns;
    ReadAs read_as;
};

struct StagedPreview {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

struct BlankedValues {
    std::string column;
    std::uint64_t count = 0;
};

struct CommittedImport {
    TableMeta meta;
    std::vector<BlankedValues> blanked;
};

// Compact JSON with the keys in their fixed order; absent optionals are written as null.
void to_json(nlohmann::ordered_json& out, const StagedColumn& value);
void to_json(nlohmann::ordered_json& out, const ReadAs& value);
void to_json(nlohmann::ordered_json& out, const StagedImport& value);
void to_json(nlohmann::ordered_json& out, const StagedPreview& value);
void to_json(nlohmann::ordered_json& out, const BlankedValues& value);
void to_json(nlohmann::ordered_json& out, const CommittedImport& value);

// ---- conversion ---------------------------------------------------------------------------------

// The dry run of a conversion on a staged column; says how many rows a staged file has beyond
// the staged ones. A set `cancel` flag stops it between statements (convert::kCheckCancelled).
Result<convert::ColumnCheck> check_column(db::Connection& conn, std::string_view staging_id,
                                          std::string_view source, ColumnKind kind,
                                          std::optional<std::string_view> format,
                                          const std::atomic<bool>* cancel = nullptr);

// ---- store --------------------------------------------------------------------------------------

Result<> ensure_schema(db::Connection& conn);
std::string new_staging_id();
Result<> validate_id(std::string_view id);
std::string staged_ref(std::string_view id);
// The engine's CSV reader over exactly the named file, every column as text.
std::string read_csv_text(std::string_view path);
// The same with the reading options; with a decimal comma, numbers are given a decimal point (and
// lose the points that group their thousands) on the way in, so that they convert as numbers.
std::string read_csv_text(std::string_view path, const ReadOptions& options);
// The options of `read_csv_text` after the path (", delim = ';', skip = 1" and the like).
std::string read_csv_arguments(const ReadOptions& options);
// What every later read of a staged text file reads: its copy or itself, with its options.
std::string source_text(const CsvSource& source);
// Where the working copies of the database's staged text files live: a folder beside the database
// file (the system's temporary folder for a database in memory). The copy of a staged import is
// named after its staging id.
Result<std::filesystem::path> files_dir(db::Connection& conn);
// The path as a text literal that the engine's file functions take as naming one file.
std::string csv_path_literal(std::string_view path);
Result<> record_csv_source(db::Connection& conn, std::string_view id, const CsvSource& source);
Result<std::optional<CsvSource>> csv_source(db::Connection& conn, std::optional<std::string_view> catalog,
                                            std::string_view id);
Result<std::vector<std::string>>
staged_columns_in(db::Connection& conn, std::optional<std::string_view> catalog, std::string_view id);

// Staging and committing share a staging database file: a commit closes it and attaches it to a
// folder database. Everything that opens a workspace's staging database holds this lock shared
// for as long as its connection lives; a commit holds it exclusively from its checkpoint to its
// detach, so it never attaches a file being written and two commits never share the alias.
std::shared_ptr<std::shared_mutex> store_lock(const std::string& staging_db_path);

// ---- suggestion ---------------------------------------------------------------------------------

struct NonBlankCounts {
    std::uint64_t rows = 0;
    std::vector<std::uint64_t> counts;
};

Result<NonBlankCounts> non_blank_counts(db::Connection& conn, std::string_view source,
                                        const std::vector<std::string>& columns);
// Checks the cancel flag, when given, between batches of columns ("Import cancelled"). The blank
// counts cover the whole text file recorded for the id, else the staged table.
// Kinds are judged on a sample of the staged rows, or on the first `detect_rows` rows (every staged
// row for 0).
Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel = nullptr,
                                          std::optional<std::uint64_t> detect_rows = std::nullopt);
// The row count and the non-blank count of each staged column, in column order, of everything the
// staged rows were taken from.
using WholeCounts = std::function<Result<NonBlankCounts>()>;
// As above with the blank counts taken from `whole`, which is called only once the staged rows have
// been sampled, so that a count of a whole file can run meanwhile.
Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel, const WholeCounts& whole,
                                          std::optional<std::uint64_t> detect_rows = std::nullopt);
bool looks_like_dates(const std::vector<std::string>& samples);
Result<std::optional<std::pair<ColumnKind, std::string>>> detect_date_format(db::Connection& conn,
                                                                             std::string_view sample_source,
                                                                             std::string_view column,
                                                                             std::uint64_t non_blank);
Result<std::string> suggest_table_name(db::Connection& conn, std::string_view path);
std::vector<ColumnSpec> default_specs(const std::vector<StagedColumn>& columns);

// ---- preview, commit, discard -------------------------------------------------------------------

Result<StagedPreview> preview(db::Connection& conn, std::string_view staging_id, std::uint64_t limit);

Result<CommittedImport> create_from_staged(db::Connection& conn,
                                           const std::vector<std::string>& staged_columns,
                                           std::string_view staged_table,
                                           const std::optional<CsvSource>& source,
                                           std::string_view table_name, const std::vector<ColumnSpec>& specs);
Result<std::vector<BlankedValues>> blanked_values(db::Connection& conn, std::string_view table,
                                                  std::string_view staged_table,
                                                  const std::optional<CsvSource>& source,
                                                  std::uint64_t row_count,
                                                  const std::vector<ColumnSpec>& specs);
Result<CommittedImport> commit_attached(db::Connection& conn, std::string_view staging_db_path,
                                        std::string_view staging_id, std::string_view table_name,
                                        const std::vector<ColumnSpec>& specs);
Result<CommittedImport> commit(db::Connection& conn, std::string_view staging_id, std::string_view table_name,
                               const std::vector<ColumnSpec>& specs);
Result<> discard(db::Connection& conn, std::string_view staging_id);
Result<std::uint64_t> cleanup(db::Connection& conn, const std::vector<std::string>& in_use);

} // namespace staging
