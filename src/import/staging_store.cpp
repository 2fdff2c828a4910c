// The staging store: schemas and record tables, staging ids, references to staged tables, the CSV
// source text, the record kept for a staged text file and the dry run of a staged column's conversion.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/names.hpp"
#include "base/text.hpp"
#include "import/staging.hpp"
#include "import/text_copy.hpp"

namespace staging {

namespace {

// Shared by every thread of the process. It restarts at zero with each run, so the clock part of
// an id is what separates one run from another.
std::atomic<std::uint64_t> COUNTER{0};

// Without a catalog the name holds only the schema, which the engine resolves in the current
// database. A catalog points it at another attached database.
std::string meta_schema(std::optional<std::string_view> catalog) {
    const std::string schema = names::quote_ident(kMetaSchema);
    return catalog ? names::quote_ident(*catalog) + "." + schema : schema;
}

// NULL and negative counts become 0; a plain cast would turn -1 into a huge unsigned number.
std::uint64_t unsigned_of(std::optional<std::int64_t> v) {
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

} // namespace

// Every statement tolerates what already exists, so the whole batch can be run again after a
// conflict. The ALTER statements come last because they need the table, and they give new tables
// their read_path and options columns too.
Result<> ensure_schema(db::Connection& conn) {
    const std::string staging = names::quote_ident(kStagingSchema);
    const std::string meta = names::quote_ident(kMetaSchema);
    const std::string sql = "CREATE SCHEMA IF NOT EXISTS " + staging + ";CREATE SCHEMA IF NOT EXISTS " +
                            meta + ";CREATE TABLE IF NOT EXISTS " + meta +
                            ".sources (id VARCHAR PRIMARY KEY, path VARCHAR, row_count BIGINT);"
                            "CREATE TABLE IF NOT EXISTS " +
                            meta + ".non_blank (id VARCHAR, col VARCHAR, n BIGINT);" +
                            // Staging databases made before files were read with options lack these.
                            "ALTER TABLE " + meta + ".sources ADD COLUMN IF NOT EXISTS read_path VARCHAR;" +
                            "ALTER TABLE " + meta + ".sources ADD COLUMN IF NOT EXISTS options VARCHAR;";
    // Parallel first imports into one database each try to create the schemas; the losers of that
    // race find them made when they try again.
    return db::retry_on_conflict([&] { return conn.execute(sql); });
}

// An id looks like s1700000000000_4: milliseconds since the epoch, then the sequence number.
// fetch_add hands each caller a different number, so ids made in the same millisecond still
// differ. A clock set before the epoch counts as 0. The shape must stay within what validate_id
// accepts.
std::string new_staging_id() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    const std::uint64_t seq = COUNTER.fetch_add(1);
    return text::format("s{}_{}", static_cast<std::uint64_t>(ms < 0 ? 0 : ms), seq);
}

// Checks only the shape, not whether such a table exists. "s12_3" passes; "s", "12_3" and "s12-3"
// fail.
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

// Quotes the id but does not check it; check_column runs validate_id before it builds a reference.
std::string staged_ref(std::string_view id) {
    return names::quote_ident(kStagingSchema) + "." + names::quote_ident(id);
}

// The engine's reader expands *, ? and [ in a path as a pattern, so a file named "x*.csv" would
// pull in "xy.csv" too. Each of them is written as a one-character class, which matches only
// itself.
std::string csv_path_literal(std::string_view path) {
    std::string literal_path;
    for (char c : path) {
        // "a[1].csv" becomes "a[[]1].csv". The closing bracket needs no class of its own, since it
        // has no special meaning once the opening one is escaped.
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

// With no options given, delimiter and quote are left to the reader's own detection. Reading every
// column as text keeps the values as written, so conversion can be tried on them later.
std::string read_csv_text(std::string_view path) {
    return "read_csv(" + csv_path_literal(path) + ", all_varchar = true, header = true)";
}

// An option that is not set passes. The size is counted in bytes, so an empty string and a
// character that takes two bytes in UTF-8 are both refused, as are line breaks.
Result<> validate(const ReadOptions& options) {
    auto one_character = [](const std::optional<std::string>& value) {
        return !value || (value->size() == 1 && (*value)[0] != '\n' && (*value)[0] != '\r');
    };
    if (!one_character(options.delimiter)) {
        return fail("The delimiter must be one character");
    }
    if (!one_character(options.quote)) {
        return fail("The quote character must be one character");
    }
    if (options.delimiter && options.quote && *options.delimiter == *options.quote) {
        return fail("The delimiter and the quote character must differ");
    }
    if (options.encoding && !import::text_copy::is_known_encoding(*options.encoding)) {
        return fail(text::format("The encoding must be one of {}; '{}' is not valid",
                                 "utf-8, utf-16, windows-1252, iso-8859-1", *options.encoding));
    }
    return {};
}

// Options that are not set get no key, so options_from_text reads them back as not set rather than
// as empty. Header and decimal separator are always written. A key renamed here must be renamed
// there too, and texts already stored would still hold the old one.
std::string options_text(const ReadOptions& options) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto put = [&out](const char* key, const auto& value) {
        if (value) {
            out[key] = *value;
        }
    };
    put("delimiter", options.delimiter);
    put("quote", options.quote);
    put("encoding", options.encoding);
    put("skip_rows", options.skip_rows);
    out["header"] = options.header;
    out["decimal_separator"] = options.decimal_comma ? "," : ".";
    put("detect_rows", options.detect_rows);
    put("escape", options.escape);
    put("new_line", options.new_line);
    put("comment", options.comment);
    return out.dump();
}

// The parser is told not to throw: malformed text gives a discarded value, which is not an object,
// so the defaults are returned.
ReadOptions options_from_text(std::string_view text) {
    ReadOptions options;
    const auto in = nlohmann::json::parse(text, nullptr, false);
    if (!in.is_object()) {
        return options;
    }
    auto text_of = [&in](const char* key) -> std::optional<std::string> {
        const auto it = in.find(key);
        return it != in.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    // The parser stores whole numbers from zero up as unsigned, so -1, 2.5 and "3" all read as not
    // set.
    auto count_of = [&in](const char* key) -> std::optional<std::uint64_t> {
        const auto it = in.find(key);
        return it != in.end() && it->is_number_unsigned() ? std::optional(it->get<std::uint64_t>())
                                                          : std::nullopt;
    };
    options.delimiter = text_of("delimiter");
    options.quote = text_of("quote");
    options.encoding = text_of("encoding");
    options.skip_rows = count_of("skip_rows");
    options.header = in.value("header", true);
    // A missing separator compares unequal to the comma and so means a decimal point.
    options.decimal_comma = text_of("decimal_separator") == ",";
    options.detect_rows = count_of("detect_rows");
    options.escape = text_of("escape");
    options.new_line = text_of("new_line");
    options.comment = text_of("comment");
    return options;
}

// The result starts with a comma because it follows other arguments: delimiter ";" and two skipped
// rows give ", header = true, delim = ';', skip = 2". The decimal comma is not passed on here;
// read_csv_text handles it in a query around the reader.
std::string read_csv_arguments(const ReadOptions& options) {
    std::string out = options.header ? ", header = true" : ", header = false";
    if (options.delimiter) {
        out += ", delim = " + names::quote_literal(*options.delimiter);
    }
    if (options.quote) {
        out += ", quote = " + names::quote_literal(*options.quote);
    }
    if (options.skip_rows) {
        out += text::format(", skip = {}", *options.skip_rows);
    }
    for (const auto& [name, value] :
         {std::pair{", escape = ", &options.escape}, std::pair{", new_line = ", &options.new_line},
          std::pair{", comment = ", &options.comment}}) {
        // The pairs hold pointers to the optionals, so one star tests whether the option is set
        // and two reach its text.
        if (*value) {
            out += name + names::quote_literal(**value);
        }
    }
    return out;
}

std::string read_csv_text(std::string_view path, const ReadOptions& options) {
    const std::string read =
        "read_csv(" + csv_path_literal(path) + ", all_varchar = true" + read_csv_arguments(options) + ")";
    if (!options.decimal_comma) {
        return read;
    }
    // Each column keeps its name; a value that is a number written with a decimal comma (and points
    // grouping its thousands) becomes one with a decimal point, every other value stays as it is.
    const std::string v = "trim(COLUMNS(*))";
    // "1.234,56" becomes "1234.56" and "1.234" becomes "1234", while "12.5" does not match and
    // stays. The second test is needed because the first pattern also accepts empty text or a lone
    // sign. Points must be removed before the comma is replaced, or the new decimal point would go
    // too.
    return "(SELECT CASE WHEN regexp_full_match(" + v +
           ", '[+-]?([0-9]{1,3}([.][0-9]{3})+|[0-9]*)(,[0-9]+)?') AND regexp_matches(" + v +
           ", '[0-9]') THEN replace(replace(" + v + ", '.', ''), ',', '.') ELSE COLUMNS(*) END FROM " + read +
           ")";
}

std::string source_text(const CsvSource& source) {
    return read_csv_text(source.read_path.empty() ? source.path : source.read_path, source.options);
}

// Only works out the path and creates nothing. A database at "a/b.db" gets "a/b.db.files"; one in
// memory has no file to sit beside, so it gets a temporary directory named by process id, which
// keeps running processes apart.
Result<std::filesystem::path> files_dir(db::Connection& conn) {
    auto r = TRY(conn.query("SELECT path FROM duckdb_databases() WHERE database_name = current_database()"));
    const auto path = r.row_count() > 0 ? r.text(0, 0) : std::nullopt;
    if (!path || path->empty() || *path == ":memory:") {
        return std::filesystem::temp_directory_path() /
               text::format("tessra-staged-files-{}", static_cast<std::uint64_t>(::getpid()));
    }
    return std::filesystem::path(*path + ".files");
}

// Needs the tables from ensure_schema. The source row goes in first, then one row per column
// count.
Result<> record_csv_source(db::Connection& conn, std::string_view id, const CsvSource& source) {
    const std::string meta = names::quote_ident(kMetaSchema);
    TRY(conn.query_params(
        "INSERT INTO " + meta + ".sources (id, path, row_count, read_path, options) VALUES (?, ?, ?, ?, ?)",
        id, source.path, static_cast<std::int64_t>(source.row_count),
        source.read_path.empty() ? source.path : source.read_path, options_text(source.options)));
    // Through the appender: a statement per column is seconds on a file of thousands of columns.
    auto appender = TRY(db::Appender::create(conn, std::string(kMetaSchema), "non_blank"));
    for (const auto& [col, n] : source.non_blank) {
        // Values must be appended in the table's column order: id, col, n. Each step runs only if
        // the one before succeeded, so the first error is the one returned.
        Result<> row = appender.append(id);
        row = row ? appender.append(std::string_view(col)) : row;
        row = row ? appender.append(static_cast<std::int64_t>(n)) : row;
        row = row ? appender.end_row() : row;
        TRY(std::move(row));
    }
    return appender.close();
}

// An empty optional means that no record exists, which callers must tell apart from a failed
// query.
Result<std::optional<CsvSource>> csv_source(db::Connection& conn, std::optional<std::string_view> catalog,
                                            std::string_view id) {
    const std::string meta = meta_schema(catalog);
    // The table is looked up first because selecting from a missing one would be an error, not an
    // empty answer.
    const std::string exists_sql =
        std::string("SELECT count(*) FROM duckdb_tables() WHERE schema_name = ? AND table_name = 'sources'") +
        (catalog ? " AND database_name = ?" : " AND database_name = current_database()");
    auto exists = TRY(catalog ? conn.query_params(exists_sql, kMetaSchema, *catalog)
                              : conn.query_params(exists_sql, kMetaSchema));
    if (unsigned_of(exists.int64(0, 0)) == 0) {
        return std::optional<CsvSource>();
    }
    auto head = TRY(conn.query_params(
        "SELECT path, row_count, read_path, options FROM " + meta + ".sources WHERE id = ?", id));
    if (head.row_count() == 0) {
        return std::optional<CsvSource>();
    }
    CsvSource source{head.text(0, 0).value_or(""), unsigned_of(head.int64(1, 0)), {}, "", {}};
    // Rows from before these columns were added hold NULL in them: the read path falls back to the
    // original path, and the options to their defaults.
    source.read_path = head.text(2, 0).value_or(source.path);
    source.options = options_from_text(head.text(3, 0).value_or("{}"));
    auto counts = TRY(conn.query_params("SELECT col, n FROM " + meta + ".non_blank WHERE id = ?", id));
    for (std::uint64_t i = 0; i < counts.row_count(); ++i) {
        source.non_blank.emplace_back(counts.text(0, i).value_or(""), unsigned_of(counts.int64(1, i)));
    }
    return std::optional<CsvSource>(std::move(source));
}

Result<std::vector<std::string>>
staged_columns_in(db::Connection& conn, std::optional<std::string_view> catalog, std::string_view id) {
    const std::string sql =
        std::string("SELECT column_name FROM information_schema.columns\n             WHERE ") +
        (catalog ? "table_catalog = ?" : "table_catalog = current_database()") +
        " AND table_schema = ? AND table_name = ? ORDER BY ordinal_position";
    auto r = TRY(catalog ? conn.query_params(sql, *catalog, kStagingSchema, id)
                         : conn.query_params(sql, kStagingSchema, id));
    auto names = TRY(query::collect_strings(r));
    // The information schema returns no rows for a missing table instead of failing, so an empty
    // list is taken to mean that the staged table is gone.
    if (names.empty()) {
        return fail(std::string(kGoneMessage));
    }
    return names;
}

// Returns the lock without taking it; the inner mutex guards only the map. Entries are never
// removed, so each call with the same path gets the same lock. Paths are compared as text, so
// callers must spell a path alike to share one.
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
    TRY(validate_id(staging_id));
    auto columns = TRY(staged_columns_in(conn, std::nullopt, staging_id));
    // The name must match a staged column exactly, including case and spaces.
    if (std::find(columns.begin(), columns.end(), source) == columns.end()) {
        return fail(text::format("Unknown column '{}'", source));
    }
    auto check = TRY(convert::check_conversion(conn, staged_ref(staging_id), names::quote_ident(source), kind,
                                               format, cancel));
    auto record = TRY(csv_source(conn, std::nullopt, staging_id));
    // A file with more rows than the limit is marked as checked on a sample; one with exactly the
    // limit is not. Without a record, sample_rows stays as check_conversion left it.
    if (record && (record)->row_count > kStagedRowLimit) {
        check.sample_rows = kStagedRowLimit;
    }
    return check;
}

} // namespace staging
