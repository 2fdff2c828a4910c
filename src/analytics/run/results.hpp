#pragma once
// Session results (tables "r_<n>" of the schema `_results`, listed in `_meta`.results, newest 30
// kept, all dropped at a folder's first use after start-up) and the folder's command log
// (`_meta`.command_log, never cleared). Result numbers and log ids come from one numbering rule that
// keeps parallel runs on one folder apart.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/lang/error.hpp"
#include "db/database.hpp"
#include "store/catalog.hpp"
#include "store/query.hpp"
#include "store/table_names.hpp"

namespace analytics::results {

// What the executor logs for one statement.
struct LogRecord {
    std::string_view command;
    std::string_view input;
    bool ok = false;
    std::string_view output;
    std::optional<std::int64_t> row_count;
    std::int64_t duration_ms = 0;
    std::string_view sql;
    // What the statement's variables mean ({"TOTAL1": "Total of Amount"}, as JSON); empty when it
    // made none.
    std::string_view labels;
};

struct ResultInfo {
    std::string table; // "_results.r_<n>"
    std::string label;
    std::string command;
    std::string source;
    std::uint64_t row_count = 0;
    std::string created_at;
    std::optional<std::string> group_column; // as the command's table outcome names it
};

struct LogEntry {
    std::int64_t id = 0;
    std::string at;
    std::string command;
    std::string input;
    bool ok = false;
    std::string output;
    std::optional<std::int64_t> row_count;
    std::int64_t duration_ms = 0;
    std::string sql;
    // Absent for statements without variables and for rows logged before labels were kept.
    std::optional<std::string> labels;
};

void to_json(nlohmann::ordered_json& out, const ResultInfo& info);
void to_json(nlohmann::ordered_json& out, const LogEntry& entry);

// The two schemas and the two bookkeeping tables, when missing.
Result<> ensure(db::Connection& conn);
// The table of the next session result and its number.
Result<std::pair<TableRef, std::int64_t>> next_result(db::Connection& conn);
// A number above `floor` and above every number handed out for this database and counter since
// start-up ("results" or "command_log").
Result<std::int64_t> reserve(db::Connection& conn, std::string_view counter, std::int64_t floor);
// Lists the result and drops those beyond the newest 30; inside a `HeldWrites` scope, once the scope
// releases it.
Result<> register_result(db::Connection& conn, const TableRef& table, std::int64_t number,
                         std::string_view label, std::string_view command, std::string_view source,
                         std::int64_t row_count,
                         const std::optional<std::string>& group_column = std::nullopt);
// Names of the tables of `_results` that are "r_" and digits.
Result<std::vector<std::string>> result_tables(db::Connection& conn);
// Drops every session result and empties the list.
Result<> clear_session(db::Connection& conn);
// Newest first.
Result<std::vector<ResultInfo>> list(db::Connection& conn);
// `id` is the bare table name ("r_12"); a result already gone is no error.
Result<> delete_result(db::Connection& conn, std::string_view id);
// Copies a session result ("_results.r_<n>") into a new table of the folder, committed with the
// table's catalogue row `record`.
Result<TableMeta> save_as_table(db::Connection& conn, std::string_view reference, std::string_view name,
                                const CatalogRecord& record);
// At most `limit` (and never more than 1000) entries, newest first.
Result<std::vector<LogEntry>> history(db::Connection& conn, std::uint64_t limit);
// Answers the new row's id. Inside a `HeldWrites` scope on this thread the row is only queued: its id
// is handed out at once, the write happens when the scope releases it.
Result<std::int64_t> log(db::Connection& conn, const LogRecord& record);

// Holds the bookkeeping writes of this thread (command-log rows, result registrations), so that a run
// can answer before they are written. `release` hands the writes over (to run after the reply);
// whatever is still held when the scope ends is written then. Readers of the history and of the
// result list, and deleting a result, wait for the held writes of their database.
class HeldWrites {
  public:
    HeldWrites();
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    std::function<void()> release();

  private:
    void write();
    std::vector<std::function<void()>> writes_;
    std::vector<std::function<void()>>* previous_;
    bool released_ = false;
};

} // namespace analytics::results
