// The end of a staged import: preview, commit into a folder table, discard and clean-up.
#include <algorithm>
#include <filesystem>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "import/staging.hpp"

namespace staging {

namespace {

// Ends a staged import by showing its rows, turning them into a typed table in the schema main, or
// dropping them. Both commit paths meet in create_from_staged, which checks the names, builds one
// CREATE TABLE AS SELECT and then has blanked_values count what the conversions lost. commit finds
// the staging in the connection's own database and discards it after success; commit_attached
// reads it from another database file, attached read-only, and leaves it in place. A preview shows
// staged rows only, whereas the commit of a recorded text file reads the whole file again.
constexpr std::uint64_t kPreviewMax = 1000;

// The error_code form returns false for a path that is missing or cannot be examined, where the
// other form would throw.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Returns copies in the given order, so create_from_staged can trim and rename columns without
// touching its caller's specs.
std::vector<ColumnSpec> included(const std::vector<ColumnSpec>& specs) {
    std::vector<ColumnSpec> kept;
    std::copy_if(specs.begin(), specs.end(), std::back_inserter(kept),
                 [](const ColumnSpec& s) { return s.include; });
    return kept;
}

// The view points into spec.format, so the spec must outlive every use of the result.
std::optional<std::string_view> format_of(const ColumnSpec& spec) {
    return spec.format ? std::optional<std::string_view>(*spec.format) : std::nullopt;
}

} // namespace

Result<StagedPreview> preview(db::Connection& conn, std::string_view staging_id, std::uint64_t limit) {
    // The id becomes part of the SQL text as a table name, so it is checked before any statement
    // is built.
    TRY(validate_id(staging_id));
    auto columns = TRY(staged_columns_in(conn, std::nullopt, staging_id));
    std::string list;
    for (const auto& c : columns) {
        list += (list.empty() ? "" : ", ") + names::quote_ident(c);
    }
    // A limit of 0 gives 1 row and 5000 gives 1000.
    const std::uint64_t clamped = std::clamp<std::uint64_t>(limit, 1, kPreviewMax);
    // A scan of one table yields its rows in the order they were stored; "ORDER BY rowid" would
    // sort by a staged column of that name instead.
    auto r =
        TRY(conn.query(text::format("SELECT {} FROM {} LIMIT {}", list, staged_ref(staging_id), clamped)));
    StagedPreview out{columns, {}};
    for (std::uint64_t row = 0; row < r.row_count(); ++row) {
        std::vector<std::optional<std::string>> cells;
        for (std::uint64_t col = 0; col < columns.size(); ++col) {
            // The result is addressed column first, then row. A null stays an unset cell, distinct
            // from an empty string.
            cells.push_back(r.text(col, row));
        }
        out.rows.push_back(std::move(cells));
    }
    return out;
}

// Every check on names and columns runs before CREATE TABLE, so a refused import leaves the
// database unchanged. Excluded columns are dropped first and are not checked at all.
Result<CommittedImport>
create_from_staged(db::Connection& conn, const std::vector<std::string>& staged_columns,
                   std::string_view staged_table, const std::optional<CsvSource>& source,
                   std::string_view table_name, const std::vector<ColumnSpec>& specs) {
    const std::string table(unicode::trim(table_name));
    if (table.empty()) {
        return fail("Table name cannot be empty");
    }
    auto tables = TRY(query::list_tables(conn));
    for (const auto& existing : tables) {
        // ASCII case is ignored, so "Sales" is refused where "sales" exists.
        if (names::equal_ignore_ascii_case(existing, table)) {
            return fail(text::format("A table named '{}' already exists in this folder", table));
        }
    }
    std::vector<ColumnSpec> kept = included(specs);
    if (kept.empty()) {
        return fail("Select at least one column to import");
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ColumnSpec& spec = kept[i];
        spec.name = std::string(unicode::trim(spec.name));
        if (spec.name.empty()) {
            return fail(text::format("Column '{}' needs a name", spec.source));
        }
        // Names are compared with the earlier ones, which this loop has already trimmed: " Total"
        // followed by "total " counts as a duplicate.
        for (std::size_t j = 0; j < i; ++j) {
            if (names::equal_ignore_ascii_case(kept[j].name, spec.name)) {
                return fail(text::format("Two columns are named '{}'; names must be unique", spec.name));
            }
        }
        // The source must match a staged column exactly, including case, because it goes into the
        // conversion expression as a column of the table or file read.
        if (std::find(staged_columns.begin(), staged_columns.end(), spec.source) == staged_columns.end()) {
            return fail(text::format("Unknown source column '{}'", spec.source));
        }
    }

    // A column named rowid would hide the row number that keeps the table's record order; it takes
    // the first free "rowid_N" instead.
    for (auto& spec : kept) {
        if (names::is_row_number_name(spec.name)) {
            // "rowid" is listed along with all current names, so the new name cannot clash with
            // another column. The change is made in kept, which both the select list and
            // blanked_values use afterwards.
            std::vector<std::string> taken{"rowid"};
            for (const auto& other : kept) {
                taken.push_back(other.name);
            }
            spec.name = names::unique_name(spec.name, taken);
        }
    }
    std::string items;
    for (const auto& spec : kept) {
        items += items.empty() ? "" : ", ";
        // The outer CAST fixes the column's type to that of its kind, whatever type the conversion
        // expression yields.
        items += text::format("CAST({} AS {}) AS {}",
                              convert::conversion_expr(spec.source, spec.kind, format_of(spec)),
                              spec.kind.sql_type(), names::quote_ident(spec.name));
    }
    std::string from;
    // The staged table of a text file stops at 100000 rows, so the file itself is read: one of
    // 250000 rows gives a table of 250000. The message names the path the user chose, even when it
    // is the copy that is missing.
    if (source) {
        // A file read from a copy of its own is read from that copy, made when it was staged.
        if (!is_regular_file(source->read_path.empty() ? source->path : source->read_path)) {
            return fail(text::format("'{}' is no longer there. Choose the file again.", source->path));
        }
        from = source_text(*source);
    } else {
        from = std::string(staged_table); // read in stored order, as above
    }
    if (auto created = conn.execute(text::format("CREATE TABLE main.{} AS SELECT {} FROM {}",
                                                 names::quote_ident(table), items, from));
        !created) {
        return fail(text::format("Import failed: {}", created.error().message));
    }
    auto meta = TRY(query::table_meta(conn, table));
    auto blanked = TRY(blanked_values(conn, table, staged_table, source, meta.row_count, kept));
    return CommittedImport{std::move(meta), std::move(blanked)};
}

// Reports, per converted column, how many non-blank values became null: 1000 non-blank before and
// 990 values after give a count of 10. Text columns are left out, so an import of text alone
// returns without a query.
Result<std::vector<BlankedValues>> blanked_values(db::Connection& conn, std::string_view table,
                                                  std::string_view staged_table,
                                                  const std::optional<CsvSource>& source,
                                                  std::uint64_t row_count,
                                                  const std::vector<ColumnSpec>& specs) {
    std::vector<ColumnSpec> kept;
    std::copy_if(specs.begin(), specs.end(), std::back_inserter(kept),
                 [](const ColumnSpec& s) { return s.include && s.kind != ColumnKind::Text; });
    if (kept.empty()) {
        return std::vector<BlankedValues>{};
    }
    std::vector<std::string> sources;
    for (const auto& spec : kept) {
        sources.push_back(spec.source);
    }
    // Holds one count per entry of kept, in the same order, so before[i], kept[i] and column i of
    // the query below belong together.
    std::vector<std::uint64_t> before;
    // The recorded counts serve when the new table has as many rows as the file had at staging,
    // which spares another read of the file. An import without a record is counted in its staged
    // table instead.
    if (source && source->row_count == row_count) {
        for (const auto& s : sources) {
            auto hit = std::find_if(source->non_blank.begin(), source->non_blank.end(),
                                    [&](const auto& pair) { return pair.first == s; });
            // A column without a recorded count is taken as 0 and so is not reported.
            before.push_back(hit == source->non_blank.end() ? 0 : hit->second);
        }
    } else {
        // The file changed since it was staged: measure the losses against what was read now.
        auto counts =
            TRY(non_blank_counts(conn, source ? source_text(*source) : std::string(staged_table), sources));
        before = std::move(counts.counts);
    }
    // count(column) skips nulls, so one query gives what survived in every column. Names are
    // trimmed here as create_from_staged trims them, or they would not match the table.
    std::string list;
    for (const auto& spec : kept) {
        list += (list.empty() ? "count(" : ", count(") + names::quote_ident(unicode::trim(spec.name)) + ")";
    }
    auto after = TRY(conn.query(text::format("SELECT {} FROM main.{}", list, names::quote_ident(table))));
    std::vector<BlankedValues> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto got = after.int64(i, 0).value_or(0);
        const std::uint64_t n = got > 0 ? static_cast<std::uint64_t>(got) : 0;
        // The counts are unsigned, so subtracting without this test would wrap to a huge number if
        // more values were found after than before.
        if (before[i] > n) {
            out.push_back({std::string(unicode::trim(kept[i].name)), before[i] - n});
        }
    }
    return out;
}

// Takes no lock itself: the caller must hold store_lock exclusively around it. The new table goes
// into the connection's own database, as the attachment cannot be written.
Result<CommittedImport> commit_attached(db::Connection& conn, std::string_view staging_db_path,
                                        std::string_view staging_id, std::string_view table_name,
                                        const std::vector<ColumnSpec>& specs) {
    TRY(validate_id(staging_id));
    const std::string alias = names::quote_ident(kAttachAlias);
    // An attachment left behind by a commit that died half-way would make every later ATTACH fail.
    (void)conn.execute("DETACH DATABASE IF EXISTS " + alias);
    if (auto attached = conn.execute(
            text::format("ATTACH {} AS {} (READ_ONLY)", names::quote_literal(staging_db_path), alias));
        !attached) {
        return fail(text::format("Cannot open the staged import: {}", attached.error().message));
    }
    // Inside the lambda TRY returns from the lambda only, so a failed import still reaches the
    // DETACH below.
    auto committed = [&]() -> Result<CommittedImport> {
        auto columns = TRY(staged_columns_in(conn, kAttachAlias, staging_id));
        auto record = TRY(csv_source(conn, kAttachAlias, staging_id));
        return create_from_staged(conn, columns, alias + "." + staged_ref(staging_id), record, table_name,
                                  specs);
    }();
    auto detached = conn.execute("DETACH " + alias);
    // The import's own error takes precedence over a failed detach, which gets one more try with
    // its result ignored.
    if (!committed) {
        if (!detached) {
            (void)conn.execute("DETACH DATABASE IF EXISTS " + alias);
        }
        return committed;
    }
    if (!detached) {
        return fail(text::format("Cannot close the staged import: {}", detached.error().message));
    }
    return committed;
}

// The staging is discarded only once the table exists, so after a refused name the same staging id
// can be committed again.
Result<CommittedImport> commit(db::Connection& conn, std::string_view staging_id, std::string_view table_name,
                               const std::vector<ColumnSpec>& specs) {
    TRY(validate_id(staging_id));
    auto columns = TRY(staged_columns_in(conn, std::nullopt, staging_id));
    auto record = TRY(csv_source(conn, std::nullopt, staging_id));
    auto committed =
        TRY(create_from_staged(conn, columns, staged_ref(staging_id), record, table_name, specs));
    TRY(discard(conn, staging_id));
    return committed;
}

// Can be repeated: a table, copy or record that is already gone is not an error.
Result<> discard(db::Connection& conn, std::string_view staging_id) {
    TRY(validate_id(staging_id));
    TRY(conn.execute("DROP TABLE IF EXISTS " + staged_ref(staging_id)));
    // The UTF-8 copy a text file may have been read from goes with it, recorded or not yet.
    if (auto dir = files_dir(conn)) {
        std::error_code ec;
        // Failure to remove the copy is ignored, so it does not keep the records below from being
        // deleted.
        std::filesystem::remove(*dir / (std::string(staging_id) + ".csv"), ec);
    }
    auto record = TRY(csv_source(conn, std::nullopt, staging_id));
    if (!record) {
        return {};
    }
    const std::string meta = names::quote_ident(kMetaSchema);
    for (const char* table : {".sources", ".non_blank"}) {
        TRY(conn.query_params("DELETE FROM " + meta + table + " WHERE id = ?", staging_id));
    }
    return {};
}

// The returned number counts dropped staging tables, not stray copies removed afterwards.
Result<std::uint64_t> cleanup(db::Connection& conn, const std::vector<std::string>& in_use) {
    auto r = TRY(conn.query_params("SELECT table_name FROM information_schema.tables WHERE table_schema = ?",
                                   kStagingSchema));
    auto tables = TRY(query::collect_strings(r));
    std::uint64_t dropped = 0;
    for (const auto& name : tables) {
        // A table whose name is not a valid id is passed over, since discard would refuse it and
        // end the clean-up with an error.
        if (std::find(in_use.begin(), in_use.end(), name) != in_use.end() || !validate_id(name)) {
            continue;
        }
        TRY(discard(conn, name));
        ++dropped;
    }
    // Copies whose staging ended before its table was made (the program stopped while copying).
    if (auto dir = files_dir(conn); dir && dir->extension() == ".files") {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(*dir, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::string id = it->path().stem().string();
            // discard has already removed the copies of the tables dropped above, so what matches
            // here has no dropped table behind it. The file's stem is its staging id, which keeps
            // copies still in use.
            if (it->path().extension() == ".csv" && validate_id(id) &&
                std::find(in_use.begin(), in_use.end(), id) == in_use.end()) {
                std::error_code removed;
                std::filesystem::remove(it->path(), removed);
            }
        }
    }
    return dropped;
}

} // namespace staging
