// Grid pages, their totals, and the distinct values of a column.
#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "grid/query_engine.hpp"

namespace query_engine {

namespace {

constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

Result<> bind_all(db::Statement& stmt, const std::vector<Param>& params) {
    std::uint64_t index = 0;
    for (const auto& param : params) {
        ++index;
        TRY(std::visit([&](const auto& v) { return stmt.bind(index, v); }, param));
    }
    return {};
}

Result<> check_cancel(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load()) {
        return fail("Cancelled");
    }
    return {};
}

Result<db::QueryResult> run(db::Connection& conn, std::string_view sql, const std::vector<Param>& params) {
    if (params.empty()) {
        return conn.query(sql);
    }
    auto stmt = TRY(conn.prepare(sql));
    TRY(bind_all(stmt, params));
    return stmt.execute();
}

Result<std::optional<std::int64_t>> single_int(db::Connection& conn, const std::string& sql,
                                               const std::vector<Param>& params) {
    auto result = TRY(run(conn, sql, params));
    if (result.row_count() == 0) {
        return std::optional<std::int64_t>();
    }
    return result.int64(0, 0);
}

// Every parameter with its type, so that equal texts of different types never share a key.
std::string render_params(const std::vector<Param>& params) {
    std::string out;
    for (const auto& param : params) {
        if (const auto* s = std::get_if<std::string>(&param)) {
            out += text::format("text:{}:", s->size());
            out += *s;
        } else {
            out += text::format("int64:{}", std::get<std::int64_t>(param));
        }
        out.push_back(';');
    }
    return out;
}

std::string cache_key(std::string_view db_key, std::string_view table, std::string_view count_sql,
                      const std::vector<Param>& params) {
    std::string key(db_key);
    // Named, so that it outlives the loop: a temporary in the list would be gone before the view
    // of it is read, and a key longer than a short string would come out different every time.
    const std::string rendered = render_params(params);
    for (std::string_view part : {table, count_sql, std::string_view(rendered)}) {
        key.push_back(CountCache::separator);
        key.append(part);
    }
    return key;
}

// Row ids run 0..n-1 unless rows were deleted; then a row-id range no longer is a page position.
// Any row id at or past the row count proves a gap (row ids are distinct and never negative).
Result<bool> row_ids_dense(db::Connection& conn, const std::string& table_sql, std::uint64_t row_count) {
    if (row_count == 0) {
        return true;
    }
    auto beyond = TRY(single_int(conn, text::format("SELECT max(rowid) FROM {} WHERE rowid >= ?", table_sql),
                                 {static_cast<std::int64_t>(std::min(row_count, int64_max))}));
    return !beyond.has_value();
}

// A cell as the engine rendered it: `use` gets its text, or none for null.
template <class Use> void read_cell(const db::Chunk& chunk, std::size_t col, std::uint64_t row, Use&& use) {
    if (auto view = chunk.text_view(col, row)) {
        use(std::optional<std::string_view>(*view));
    } else if (chunk.is_null(col, row)) {
        use(std::optional<std::string_view>());
    } else {
        const auto text = chunk.text(col, row);
        use(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }
}

// A record number as the statement wrote it (row id + 1); 0 for anything that is not one.
std::uint64_t record_number(std::string_view digits) {
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    std::uint64_t parsed = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() ? parsed : 0;
}

struct Page {
    PageRows rows;
    std::vector<std::uint64_t> record_numbers;
};

// The statement's first `visible` columns become the page's cells, straight from the engine's
// result; the column after them is the record number (row id + 1, as text).
Result<Page> read_page(db::Connection& conn, const std::string& sql, const std::vector<Param>& params,
                       std::size_t visible) {
    auto result = TRY(run(conn, sql, params));
    Page page;
    page.record_numbers.reserve(result.row_count());
    const std::size_t width = std::min<std::size_t>(visible, result.column_count());
    const bool numbered = result.column_count() > visible;
    for (std::uint64_t c = 0; c < result.chunk_count(); ++c) {
        const db::Chunk& chunk = result.chunk(c);
        for (std::uint64_t r = 0; r < chunk.size(); ++r) {
            page.rows.begin_row();
            for (std::size_t col = 0; col < width; ++col) {
                read_cell(chunk, col, r,
                          [&](std::optional<std::string_view> text) { page.rows.add_cell(text); });
            }
            std::uint64_t number = 0;
            if (numbered) {
                read_cell(chunk, visible, r, [&](std::optional<std::string_view> text) {
                    number = text ? record_number(*text) : 0;
                });
            }
            page.record_numbers.push_back(number);
        }
    }
    return page;
}

// A page of the whole table in its stored order, for tables whose row ids have gaps. A plain scan
// keeps the table's order through LIMIT and OFFSET, so no sort is needed; an offset the engine
// cannot take as a 64-bit integer lies past every row.
Result<Page> offset_page(db::Connection& conn, const std::string& select, const std::string& table_sql,
                         std::uint64_t page_size, std::uint64_t offset, std::size_t visible) {
    if (offset > int64_max) {
        return Page{};
    }
    const std::string sql =
        text::format("SELECT {} FROM {} LIMIT {} OFFSET {}", select, table_sql, page_size, offset);
    return read_page(conn, sql, {}, visible);
}

// The row ids of a filtered or sorted view in view order. Streamed, so that only the compact list
// is held, never the engine's result.
Result<std::shared_ptr<RowIds>> view_row_ids(db::Connection& conn, const std::string& sql,
                                             const std::vector<Param>& params) {
    auto stmt = TRY(conn.prepare(sql));
    TRY(bind_all(stmt, params));
    auto stream = TRY(stmt.stream());
    auto ids = std::make_shared<RowIds>();
    for (;;) {
        auto chunk = TRY(stream.next());
        if (!chunk) {
            break;
        }
        for (std::uint64_t r = 0; r < (chunk)->size(); ++r) {
            ids->push_back((chunk)->int64(0, r).value_or(-1));
        }
    }
    ids->shrink_to_fit();
    return ids;
}

// The rows at the positions [from, to) of a view, read by their row ids and put back in view order.
// Answers none when a row id no longer finds its row: the list is older than the table.
Result<std::optional<Page>> rows_by_ids(db::Connection& conn, const std::string& select,
                                        const std::string& table_sql, const RowIds& ids, std::size_t from,
                                        std::size_t to, std::size_t visible) {
    if (from >= to) {
        return std::optional<Page>(Page{});
    }
    // Engine-made integers only, so the list is written into the statement.
    std::string list;
    std::unordered_map<std::uint64_t, std::size_t> position;
    position.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        if (!list.empty()) {
            list.push_back(',');
        }
        list += std::to_string(ids[i]);
        position.emplace(static_cast<std::uint64_t>(ids[i]) + 1, i - from);
    }
    auto read = TRY(read_page(
        conn, text::format("SELECT {} FROM {} WHERE rowid IN ({})", select, table_sql, list), {}, visible));
    if (read.rows.size() != position.size()) {
        return std::optional<Page>();
    }
    // The engine answers in table order; `source[i]` is the read row shown at view position i.
    std::vector<std::size_t> source(position.size(), position.size());
    for (std::size_t r = 0; r < read.rows.size(); ++r) {
        auto at = position.find(read.record_numbers[r]);
        if (at == position.end() || source[at->second] != position.size()) {
            return std::optional<Page>();
        }
        source[at->second] = r;
    }
    Page page;
    page.record_numbers.reserve(source.size());
    for (const std::size_t r : source) {
        page.rows.append_row(read.rows, r);
        page.record_numbers.push_back(read.record_numbers[r]);
    }
    return std::optional<Page>(std::move(page));
}

// One page of a kept view, cut from the view's windows; the windows it lacks are read (in one
// statement: a page spans at most two windows) and kept. Answers none when the kept rows or the
// list are older than the table.
Result<std::optional<Page>> page_from_windows(db::Connection& conn, const std::string& select,
                                              const std::string& table_sql,
                                              const std::shared_ptr<const RowIds>& ids, std::uint64_t offset,
                                              std::uint64_t page_size, std::size_t visible,
                                              const RowOrders& orders, const std::string& key,
                                              std::uint64_t table_rows) {
    if (offset >= ids->size() || page_size == 0) {
        return std::optional<Page>(Page{});
    }
    constexpr std::uint64_t width = RowOrders::window_rows;
    const std::uint64_t end = std::min<std::uint64_t>(ids->size(), offset + page_size);
    const std::uint64_t first = offset / width;
    std::vector<std::shared_ptr<const ViewWindow>> windows;
    std::optional<std::uint64_t> missing_from;
    std::uint64_t missing_to = 0;
    for (std::uint64_t index = first; index <= (end - 1) / width; ++index) {
        auto window = orders.window(key, select, index);
        if (window && window->table_rows != table_rows) {
            return std::optional<Page>();
        }
        if (!window) {
            missing_from = missing_from.value_or(index);
            missing_to = index + 1;
        }
        windows.push_back(std::move(window));
    }
    if (missing_from) {
        const std::size_t from = static_cast<std::size_t>(*missing_from * width);
        const std::size_t to =
            static_cast<std::size_t>(std::min<std::uint64_t>(ids->size(), missing_to * width));
        auto read = TRY(rows_by_ids(conn, select, table_sql, *ids, from, to, visible));
        if (!read) {
            return std::optional<Page>();
        }
        for (std::uint64_t index = *missing_from; index < missing_to; ++index) {
            auto window = std::make_shared<ViewWindow>();
            const std::size_t lo = static_cast<std::size_t>(index * width) - from;
            const std::size_t hi = std::min(static_cast<std::size_t>((index + 1) * width) - from, to - from);
            window->rows = (read)->rows.slice(lo, hi);
            window->record_numbers.assign((read)->record_numbers.begin() + lo,
                                          (read)->record_numbers.begin() + hi);
            window->table_rows = table_rows;
            orders.put_window(key, ids, select, index, window);
            windows[index - first] = std::move(window);
        }
    }
    Page page;
    for (std::uint64_t at = offset; at < end; ++at) {
        const ViewWindow& window = *windows[at / width - first];
        const std::size_t within = static_cast<std::size_t>(at % width);
        page.rows.append_row(window.rows, within);
        page.record_numbers.push_back(window.record_numbers[within]);
    }
    return std::optional<Page>(std::move(page));
}

} // namespace

Result<std::optional<QueryResult>> kept_result_page(db::Connection& conn, const std::string& table,
                                                    const QueryModel& model) {
    const TableRef ref = TableRef::parse(table);
    const FilterGroup* group =
        model.filter_group && !group_is_empty(*model.filter_group) ? &*model.filter_group : nullptr;
    const std::uint64_t page_size = std::min(model.limit, max_page_rows);
    if (!ref.is_result() || group != nullptr || !model.filters.empty() || !model.sort.empty() ||
        trimmed_search(model.search) || model.offset > kept_page_rows ||
        model.offset + page_size > kept_page_rows) {
        return std::optional<QueryResult>();
    }
    auto kept = TRY(query::kept_query(conn, ref.name));
    if (!kept) {
        return std::optional<QueryResult>();
    }
    std::vector<ColumnInfo> visible;
    if (model.columns && !model.columns->empty()) {
        for (const auto& name : *model.columns) {
            auto column = TRY(find_column((kept)->columns, name));
            visible.push_back(std::move(column));
        }
    } else {
        visible = (kept)->columns;
    }
    QueryResult result;
    std::string select;
    for (const auto& column : visible) {
        result.columns.push_back(column.name);
        select += text::format("CAST({} AS VARCHAR), ", names::quote_ident(column.name));
    }
    // The kept query delivers its rows in the order storing would keep, so its first rows are the
    // stored table's first rows, and their record numbers follow from the offset.
    select += text::format("CAST({} + row_number() OVER () AS VARCHAR)", model.offset);
    auto page = read_page(conn,
                          text::format("SELECT {} FROM (SELECT * FROM {} LIMIT {} OFFSET {})", select,
                                       (kept)->view.sql(), page_size, model.offset),
                          {}, visible.size());
    if (!page) {
        // Stored meanwhile, by a table change or another reader: the caller reads the table.
        return std::optional<QueryResult>();
    }
    result.rows = std::move(page->rows);
    result.record_numbers = std::move(page->record_numbers);
    result.total_count = (kept)->row_count;
    return std::optional<QueryResult>(std::move(result));
}

Result<QueryResult> execute_query_cached(db::Connection& conn, const std::string& table,
                                         const QueryModel& model, const CountCache* counts,
                                         std::string_view db_key, const std::atomic<bool>* cancel) {
    auto columns = TRY(query::columns(conn, table));
    return execute_query_cached(conn, table, columns, model, counts, nullptr, db_key, cancel);
}

Result<QueryResult> execute_query_cached(db::Connection& conn, const std::string& table,
                                         const std::vector<ColumnInfo>& columns, const QueryModel& model,
                                         const CountCache* counts, const RowOrders* orders,
                                         std::string_view db_key, const std::atomic<bool>* cancel) {
    const std::uint64_t page_size = std::min(model.limit, max_page_rows);

    std::vector<ColumnInfo> visible;
    if (model.columns && !model.columns->empty()) {
        for (const auto& name : *model.columns) {
            auto column = TRY(find_column(columns, name));
            visible.push_back(std::move(column));
        }
    } else {
        visible = columns;
    }

    QueryResult result;
    std::string select;
    for (const auto& column : visible) {
        result.columns.push_back(column.name);
        select += text::format("CAST({} AS VARCHAR), ", names::quote_ident(column.name));
    }
    select += "CAST(rowid + 1 AS VARCHAR)";
    const std::string table_sql = TableRef::parse(table).sql();

    const std::optional<std::string> search = trimmed_search(model.search);
    const FilterGroup* group =
        model.filter_group && !group_is_empty(*model.filter_group) ? &*model.filter_group : nullptr;

    if (group == nullptr && model.filters.empty() && model.sort.empty() && !search) {
        auto total = TRY(query::row_count(conn, table));
        auto dense = TRY(row_ids_dense(conn, table_sql, total));
        TRY(check_cancel(cancel));
        Result<Page> page;
        if (dense) {
            if (model.offset > int64_max) {
                page = Page{};
            } else {
                const auto from = static_cast<std::int64_t>(model.offset);
                const auto to = static_cast<std::int64_t>(std::min(model.offset + page_size, int64_max));
                // The bounds are the program's own integers, written into the statement: a prepared
                // statement would be planned twice for one read. A filtered scan of one table keeps
                // the stored order, which is row-id order, so a sort of the page would be wasted work
                // (and worth a millisecond on every page).
                page = read_page(conn,
                                 text::format("SELECT {} FROM {} WHERE rowid >= {} AND rowid < {}", select,
                                              table_sql, from, to),
                                 {}, visible.size());
            }
        } else {
            page = offset_page(conn, select, table_sql, page_size, model.offset, visible.size());
        }
        auto read = TRY(std::move(page));
        result.rows = std::move(read.rows);
        result.record_numbers = std::move(read.record_numbers);
        result.total_count = total;
        return result;
    }

    auto where = TRY(build_where(conn, columns, model.filters, group, search));
    auto order = TRY(build_order(columns, model.sort));
    TRY(check_cancel(cancel));
    const std::uint64_t count_generation = counts != nullptr ? counts->generation(db_key) : 0;
    // The view is sorted once into its row ids; every page then reads only its own rows. Sorting
    // the ids alone beats the engine's LIMIT/OFFSET, which carries every column through the sort.
    const std::string ids_sql =
        text::format("SELECT rowid FROM {}{} ORDER BY {}", table_sql, where.sql, order);
    const std::string ids_key = orders != nullptr ? cache_key(db_key, table, ids_sql, where.params) : "";
    std::shared_ptr<const RowIds> ids = orders != nullptr ? orders->get(ids_key) : nullptr;
    // Kept rows are checked against the table's row count, so that rows deleted or added behind
    // the caches' back are never shown from an older read.
    std::uint64_t table_rows = 0;
    if (orders != nullptr) {
        auto counted = TRY(query::row_count(conn, table));
        table_rows = counted;
    }
    std::optional<Page> page;
    if (ids) {
        TRY(check_cancel(cancel));
        auto read = TRY(page_from_windows(conn, select, table_sql, ids, model.offset, page_size,
                                          visible.size(), *orders, ids_key, table_rows));
        page = std::move(read);
        if (!page) {
            orders->drop(ids_key);
            ids = nullptr;
        }
    }
    if (!ids) {
        const std::uint64_t generation = orders != nullptr ? orders->generation(db_key) : 0;
        TRY(check_cancel(cancel));
        auto built = TRY(view_row_ids(conn, ids_sql, where.params));
        ids = built;
        TRY(check_cancel(cancel));
        Result<std::optional<Page>> read;
        if (orders != nullptr) {
            orders->put(ids_key, ids, db_key, generation);
            read = page_from_windows(conn, select, table_sql, ids, model.offset, page_size, visible.size(),
                                     *orders, ids_key, table_rows);
        } else {
            const std::uint64_t size = ids->size();
            const std::uint64_t from = std::min(size, model.offset);
            const std::uint64_t to = from == size ? size : std::min(size, from + page_size);
            read = rows_by_ids(conn, select, table_sql, *ids, static_cast<std::size_t>(from),
                               static_cast<std::size_t>(to), visible.size());
        }
        auto found = TRY(std::move(read));
        if (!found) {
            if (orders != nullptr) {
                orders->drop(ids_key);
            }
            return fail("The table changed while its page was read");
        }
        page = std::move(*found);
    }

    // The list's length is the view's total; the count cache still answers first, as it does for
    // every filtered view, and learns the total when it had none.
    const std::string count_sql = text::format("SELECT count(*) FROM {}{}", table_sql, where.sql);
    result.total_count = ids->size();
    if (counts != nullptr) {
        std::string key = cache_key(db_key, table, count_sql, where.params);
        if (auto cached = counts->get(key)) {
            result.total_count = *cached;
        } else {
            counts->put(std::move(key), result.total_count, db_key, count_generation);
        }
    }
    result.rows = std::move(page->rows);
    result.record_numbers = std::move(page->record_numbers);
    return result;
}

Result<std::vector<Row>> fetch(db::Connection& conn, std::string_view sql, const std::vector<Param>& params,
                               std::size_t column_count) {
    auto result = TRY(run(conn, sql, params));
    std::vector<Row> rows;
    rows.reserve(result.row_count());
    const std::size_t width = std::min<std::size_t>(column_count, result.column_count());
    for (std::uint64_t c = 0; c < result.chunk_count(); ++c) {
        const db::Chunk& chunk = result.chunk(c);
        for (std::uint64_t r = 0; r < chunk.size(); ++r) {
            Row row;
            row.reserve(column_count);
            for (std::size_t col = 0; col < width; ++col) {
                read_cell(chunk, col, r, [&](std::optional<std::string_view> text) {
                    row.emplace_back(text ? std::optional<std::string>(*text) : std::nullopt);
                });
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

Result<DistinctResult> distinct_values(db::Connection& conn, const std::string& table,
                                       std::string_view column, const std::optional<std::string>& search,
                                       std::optional<std::uint64_t> limit, const std::atomic<bool>* cancel) {
    auto columns = TRY(query::columns(conn, table));
    return distinct_values(conn, table, columns, column, search, limit, cancel);
}

Result<DistinctResult> distinct_values(db::Connection& conn, const std::string& table,
                                       const std::vector<ColumnInfo>& columns, std::string_view column,
                                       const std::optional<std::string>& search,
                                       std::optional<std::uint64_t> limit, const std::atomic<bool>* cancel) {
    auto found = TRY(find_column(columns, column));
    const std::uint64_t effective = std::clamp<std::uint64_t>(limit.value_or(100), 1, 500);
    const std::string q = names::quote_ident(found.name);
    const std::string value = text::format("CAST({} AS VARCHAR)", q);
    std::string clause;
    std::vector<Param> params;
    if (auto wanted = trimmed_search(search)) {
        clause = text::format(" AND {} ILIKE ? ESCAPE '\\'", value);
        params.emplace_back(like_pattern(*wanted));
    }
    // Grouped and ordered by position: by name, v would mean a column of the table called v.
    const std::string sql =
        text::format("SELECT {} AS v FROM {} WHERE {} IS NOT NULL{}\n         GROUP BY 1 ORDER "
                     "BY count(*) DESC, 1 ASC LIMIT {}",
                     value, TableRef::parse(table).sql(), q, clause, effective + 1);
    TRY(check_cancel(cancel));
    auto rows = TRY(fetch(conn, sql, params, 1));
    DistinctResult result;
    for (auto& row : rows) {
        if (!row.empty() && row[0]) {
            result.values.push_back(std::move(*row[0]));
        }
    }
    result.truncated = result.values.size() > effective;
    if (result.truncated) {
        result.values.resize(effective);
    }
    return result;
}

nlohmann::ordered_json to_json(const QueryResult& result) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (std::size_t c = 0; c < result.rows.width(r); ++c) {
            const auto cell = result.rows.cell(r, c);
            cells.push_back(cell ? nlohmann::ordered_json(std::string(*cell)) : nlohmann::ordered_json());
        }
        rows.push_back(std::move(cells));
    }
    nlohmann::ordered_json out;
    out["rows"] = std::move(rows);
    out["total_count"] = result.total_count;
    out["columns"] = result.columns;
    out["record_numbers"] = result.record_numbers;
    return out;
}

namespace {

// One JSON string as nlohmann's compact dump writes it (UTF-8 kept, control characters escaped).
// Text that is not valid UTF-8 goes through the library itself, which replaces the bad bytes.
void write_string(std::string& out, std::string_view text) {
    if (!unicode::is_valid_utf8(text)) {
        out += nlohmann::ordered_json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

} // namespace

std::string to_json_text(const QueryResult& result) {
    std::string out;
    out.reserve(96 + result.record_numbers.size() * 24 + result.rows.text_size() +
                result.rows.cell_count() * 5);
    out += "{\"rows\":[";
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        out += r == 0 ? "[" : ",[";
        for (std::size_t c = 0; c < result.rows.width(r); ++c) {
            if (c > 0) {
                out.push_back(',');
            }
            if (const auto cell = result.rows.cell(r, c)) {
                write_string(out, *cell);
            } else {
                out += "null";
            }
        }
        out.push_back(']');
    }
    out += "],\"total_count\":";
    out += std::to_string(result.total_count);
    out += ",\"columns\":[";
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (c > 0) {
            out.push_back(',');
        }
        write_string(out, result.columns[c]);
    }
    out += "],\"record_numbers\":[";
    for (std::size_t r = 0; r < result.record_numbers.size(); ++r) {
        if (r > 0) {
            out.push_back(',');
        }
        out += std::to_string(result.record_numbers[r]);
    }
    out += "]}";
    return out;
}

nlohmann::ordered_json to_json(const DistinctResult& result) {
    nlohmann::ordered_json out;
    out["values"] = result.values;
    out["truncated"] = result.truncated;
    return out;
}

} // namespace query_engine
