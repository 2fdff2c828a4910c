#include "export/delimited.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "export/target.hpp"
#include "export/xlsx.hpp"

namespace export_ {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string guarded(const std::string& quoted_column) {
    const std::string x = text::format("CAST({} AS VARCHAR)", quoted_column);
    return text::format(
        "CASE WHEN left({}, 1) IN ('=', '+', '-', '@', chr(9), chr(13)) THEN '''' || {} ELSE {} END", x, x,
        x);
}

// The engine quotes a header name that needs it, and the mark then sits inside the quotes, where
// a spreadsheet no longer sees it. Moving the quote behind the mark gives the same field.
Result<> mark_first(const std::filesystem::path& temp) {
    std::fstream file(temp, std::ios::in | std::ios::out | std::ios::binary);
    char head[4] = {};
    if (!file.read(head, 4)) {
        return {};
    }
    if (std::string_view(head, 4) == "\"\xEF\xBB\xBF") {
        file.seekp(0);
        const char fixed[4] = {'\xEF', '\xBB', '\xBF', '"'};
        if (!file.write(fixed, 4).flush()) {
            return fail("Export failed: could not write the byte-order mark");
        }
    }
    return {};
}

// The engine's JSON COPY keeps the rows in order by holding back every batch that finishes early,
// which on a large table grows with the row count. A streamed result hands the rows over in order
// with a bounded buffer, so the engine builds each row's object exactly as its COPY would (one
// to_json of the row's struct) and only the array around them is written here, in the COPY's
// layout: "[", each object on its own tab-indented line, commas between, "]".
Result<std::uint64_t> write_json(db::Connection& conn, const query_engine::ExportQuery& query,
                                 const std::vector<std::string>& keys, const std::filesystem::path& temp,
                                 const std::atomic<bool>& cancel) {
    std::string fields;
    for (std::size_t i = 0; i < query.columns.size(); ++i) {
        const std::string& key = i < keys.size() ? keys[i] : query.columns[i].name;
        fields += text::format("{}{} := {}", i ? ", " : "", names::quote_ident(key),
                               names::quote_ident(query.columns[i].name));
    }
    auto statement = conn.prepare(
        text::format("SELECT CAST(to_json(struct_pack({})) AS VARCHAR) {}", fields, query.statement_tail()));
    if (!statement) {
        return std::unexpected(failed(cancel.load(), statement.error()));
    }
    if (auto bound = query_engine::bind_params(*statement, query.params); !bound) {
        return std::unexpected(failed(cancel.load(), bound.error()));
    }
    auto stream = statement->stream();
    if (!stream) {
        return std::unexpected(failed(cancel.load(), stream.error()));
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(temp.c_str(), "wb"), &std::fclose);
    if (!file) {
        return fail(text::format("Export failed: could not create the file: {}", std::strerror(errno)));
    }
    std::vector<char> buffer(1 << 20);
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    auto put = [&](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), file.get()); };
    put("[\n\t");
    std::uint64_t rows = 0;
    for (;;) {
        if (cancel.load()) {
            return fail("Export cancelled");
        }
        auto next = stream->next();
        if (!next) {
            return std::unexpected(failed(cancel.load(), next.error()));
        }
        if (!*next) {
            break;
        }
        auto objects = Strings::of(**next, 0);
        if (!objects) {
            return std::unexpected(objects.error());
        }
        const std::uint64_t size = (*next)->size();
        for (std::uint64_t r = 0; r < size; ++r) {
            if (rows++ > 0) {
                put(",\n\t");
            }
            put(objects->get(r).value_or("null"));
        }
        if (std::ferror(file.get())) {
            break;
        }
    }
    put("\n]\n");
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        return fail(text::format("Export failed: could not write the file: {}", std::strerror(errno)));
    }
    if (std::fclose(file.release()) != 0) {
        return fail(text::format("Export failed: could not write the file: {}", std::strerror(errno)));
    }
    return rows;
}

} // namespace

std::vector<std::string> unique_keys(const std::vector<std::string>& names) {
    std::unordered_set<std::string> used;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        std::string candidate = name;
        for (int counter = 2; used.contains(text::ascii_lower(candidate)); ++counter) {
            candidate = text::format("{} ({})", name, counter);
        }
        used.insert(text::ascii_lower(candidate));
        out.push_back(std::move(candidate));
    }
    return out;
}

Result<std::uint64_t> copy_to(db::Connection& conn, const query_engine::ExportQuery& query,
                              const std::vector<std::string>& headers, const DelimitedOptions& options,
                              const std::filesystem::path& temp, const std::atomic<bool>& cancel) {
    if (!unicode::is_valid_utf8(temp.native())) {
        return fail("Export path must be UTF-8");
    }
    const std::vector<std::string> keys = unique_keys(headers);
    const bool csv_header = options.format == ExportFormat::csv && options.include_header;

    std::string select;
    for (std::size_t i = 0; i < query.columns.size(); ++i) {
        const auto& column = query.columns[i];
        const std::string quoted = names::quote_ident(column.name);
        const bool guard = options.guard_formulas && options.format != ExportFormat::json &&
                           kind_of(column.sql_type) == Kind::text;
        std::string alias = i < keys.size() ? keys[i] : column.name;
        if (i == 0 && csv_header) {
            alias.insert(0, byte_order_mark);
        }
        if (i != 0) {
            select += ", ";
        }
        select += text::format("{} AS {}", guard ? guarded(quoted) : quoted, names::quote_ident(alias));
    }

    if (options.format == ExportFormat::json) {
        return write_json(conn, query, keys, temp, cancel);
    }
    const std::string format_options =
        text::format("FORMAT CSV, HEADER {}, DELIMITER {}", options.include_header ? "true" : "false",
                     names::quote_literal(std::string(1, options.delimiter)));
    const std::string sql = text::format("COPY (SELECT {} {}) TO {} ({})", select, query.statement_tail(),
                                         names::quote_literal(temp.native()), format_options);

    auto statement = conn.prepare(sql);
    if (!statement) {
        return std::unexpected(failed(cancel.load(), statement.error()));
    }
    if (auto bound = query_engine::bind_params(*statement, query.params); !bound) {
        return std::unexpected(failed(cancel.load(), bound.error()));
    }
    auto result = statement->execute();
    if (!result) {
        return std::unexpected(failed(cancel.load(), result.error()));
    }
    if (csv_header && !query.columns.empty()) {
        if (auto marked = mark_first(temp); !marked) {
            return forward_error(std::move(marked));
        }
    }
    const auto count = result->row_count() > 0 ? result->int64(0, 0) : std::nullopt;
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

} // namespace export_
