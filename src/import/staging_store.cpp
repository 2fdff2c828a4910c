// The staging store: schemas and record tables, staging ids, references to staged tables, the CSV
// source text, the record kept for a staged text file and the dry run of a staged column's conversion.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "base/names.hpp"
#include "base/text.hpp"
#include "import/staging.hpp"

namespace staging {

namespace {

std::atomic<std::uint64_t> COUNTER{0};

std::string meta_schema(std::optional<std::string_view> catalog) {
    const std::string schema = names::quote_ident(kMetaSchema);
    return catalog ? names::quote_ident(*catalog) + "." + schema : schema;
}

std::uint64_t unsigned_of(std::optional<std::int64_t> v) {
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

} // namespace

Result<> ensure_schema(db::Connection& conn) {
    const std::string staging = names::quote_ident(kStagingSchema);
    const std::string meta = names::quote_ident(kMetaSchema);
    const std::string sql = "CREATE SCHEMA IF NOT EXISTS " + staging + ";CREATE SCHEMA IF NOT EXISTS " +
                            meta + ";CREATE TABLE IF NOT EXISTS " + meta +
                            ".sources (id VARCHAR PRIMARY KEY, path VARCHAR, row_count BIGINT);"
                            "CREATE TABLE IF NOT EXISTS " +
                            meta + ".non_blank (id VARCHAR, col VARCHAR, n BIGINT);";
    // Parallel first imports into one database each try to create the schemas; the losers of that
    // race find them made when they try again.
    return db::retry_on_conflict([&] { return conn.execute(sql); });
}

std::string new_staging_id() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    const std::uint64_t seq = COUNTER.fetch_add(1);
    return text::format("s{}_{}", static_cast<std::uint64_t>(ms < 0 ? 0 : ms), seq);
}

Result<> validate_id(std::string_view id) {
    bool ok = id.size() >= 2 && id[0] == 's';
    for (std::size_t i = 1; ok && i < id.size(); ++i) {
        ok = (id[i] >= '0' && id[i] <= '9') || id[i] == '_';
    }
    if (!ok) {
        return fail(text::format("Invalid staging id '{}'", id));
    }
    return {};
}

std::string staged_ref(std::string_view id) {
    return names::quote_ident(kStagingSchema) + "." + names::quote_ident(id);
}

// The engine's reader expands *, ? and [ in a path as a pattern, so a file named "x*.csv" would
// pull in "xy.csv" too. Each of them is written as a one-character class, which matches only
// itself.
std::string csv_path_literal(std::string_view path) {
    std::string literal_path;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[') {
            literal_path.push_back('[');
            literal_path.push_back(c);
            literal_path.push_back(']');
        } else {
            literal_path.push_back(c);
        }
    }
    return names::quote_literal(literal_path);
}

std::string read_csv_text(std::string_view path) {
    return "read_csv(" + csv_path_literal(path) + ", all_varchar = true, header = true)";
}

Result<> record_csv_source(db::Connection& conn, std::string_view id, const CsvSource& source) {
    const std::string meta = names::quote_ident(kMetaSchema);
    auto r = conn.query_params("INSERT INTO " + meta + ".sources VALUES (?, ?, ?)", id, source.path,
                               static_cast<std::int64_t>(source.row_count));
    if (!r) {
        return forward_error(std::move(r));
    }
    for (const auto& [col, n] : source.non_blank) {
        auto row = conn.query_params("INSERT INTO " + meta + ".non_blank VALUES (?, ?, ?)", id, col,
                                     static_cast<std::int64_t>(n));
        if (!row) {
            return forward_error(std::move(row));
        }
    }
    return {};
}

Result<std::optional<CsvSource>> csv_source(db::Connection& conn, std::optional<std::string_view> catalog,
                                            std::string_view id) {
    const std::string meta = meta_schema(catalog);
    const std::string exists_sql =
        std::string("SELECT count(*) FROM duckdb_tables() WHERE schema_name = ? AND table_name = 'sources'") +
        (catalog ? " AND database_name = ?" : " AND database_name = current_database()");
    auto exists = catalog ? conn.query_params(exists_sql, kMetaSchema, *catalog)
                          : conn.query_params(exists_sql, kMetaSchema);
    if (!exists) {
        return forward_error(std::move(exists));
    }
    if (unsigned_of(exists->int64(0, 0)) == 0) {
        return std::optional<CsvSource>();
    }
    auto head = conn.query_params("SELECT path, row_count FROM " + meta + ".sources WHERE id = ?", id);
    if (!head) {
        return forward_error(std::move(head));
    }
    if (head->row_count() == 0) {
        return std::optional<CsvSource>();
    }
    CsvSource source{head->text(0, 0).value_or(""), unsigned_of(head->int64(1, 0)), {}};
    auto counts = conn.query_params("SELECT col, n FROM " + meta + ".non_blank WHERE id = ?", id);
    if (!counts) {
        return forward_error(std::move(counts));
    }
    for (std::uint64_t i = 0; i < counts->row_count(); ++i) {
        source.non_blank.emplace_back(counts->text(0, i).value_or(""), unsigned_of(counts->int64(1, i)));
    }
    return std::optional<CsvSource>(std::move(source));
}

Result<std::vector<std::string>>
staged_columns_in(db::Connection& conn, std::optional<std::string_view> catalog, std::string_view id) {
    const std::string sql =
        std::string("SELECT column_name FROM information_schema.columns\n             WHERE ") +
        (catalog ? "table_catalog = ?" : "table_catalog = current_database()") +
        " AND table_schema = ? AND table_name = ? ORDER BY ordinal_position";
    auto r = catalog ? conn.query_params(sql, *catalog, kStagingSchema, id)
                     : conn.query_params(sql, kStagingSchema, id);
    if (!r) {
        return forward_error(std::move(r));
    }
    auto names = query::collect_strings(*r);
    if (!names) {
        return names;
    }
    if (names->empty()) {
        return fail(std::string(kGoneMessage));
    }
    return names;
}

std::shared_ptr<std::shared_mutex> store_lock(const std::string& staging_db_path) {
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<std::shared_mutex>> locks;
    std::lock_guard lock(guard);
    auto& slot = locks[staging_db_path];
    if (!slot) {
        slot = std::make_shared<std::shared_mutex>();
    }
    return slot;
}

Result<convert::ColumnCheck> check_column(db::Connection& conn, std::string_view staging_id,
                                          std::string_view source, ColumnKind kind,
                                          std::optional<std::string_view> format,
                                          const std::atomic<bool>* cancel) {
    if (auto ok = validate_id(staging_id); !ok) {
        return forward_error(std::move(ok));
    }
    auto columns = staged_columns_in(conn, std::nullopt, staging_id);
    if (!columns) {
        return forward_error(std::move(columns));
    }
    if (std::find(columns->begin(), columns->end(), source) == columns->end()) {
        return fail(text::format("Unknown column '{}'", source));
    }
    auto check = convert::check_conversion(conn, staged_ref(staging_id), names::quote_ident(source), kind,
                                           format, cancel);
    if (!check) {
        return check;
    }
    auto record = csv_source(conn, std::nullopt, staging_id);
    if (!record) {
        return forward_error(std::move(record));
    }
    if (*record && (*record)->row_count > kStagedRowLimit) {
        check->sample_rows = kStagedRowLimit;
    }
    return check;
}

} // namespace staging
