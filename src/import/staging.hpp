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

struct CsvSource {
    std::string path;
    std::uint64_t row_count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> non_blank;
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
};

struct StagedImport {
    std::string staging_id;
    std::string file_path;
    std::optional<std::string> sheet;
    std::uint64_t row_count = 0;
    std::string suggested_table;
    std::vector<StagedColumn> columns;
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
Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel = nullptr);
// The row count and the non-blank count of each staged column, in column order, of everything the
// staged rows were taken from.
using WholeCounts = std::function<Result<NonBlankCounts>()>;
// As above with the blank counts taken from `whole`, which is called only once the staged rows have
// been sampled, so that a count of a whole file can run meanwhile.
Result<std::vector<StagedColumn>> profile(db::Connection& conn, std::string_view staging_id,
                                          const std::vector<std::uint64_t>& error_counts,
                                          const std::atomic<bool>* cancel, const WholeCounts& whole);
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
