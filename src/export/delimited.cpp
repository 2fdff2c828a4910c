#include "export/delimited.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

std::string as_text(const std::string& quoted_column) {
    return text::format("CAST({} AS VARCHAR)", quoted_column);
}

std::string guarded(const std::string& quoted_column) {
    const std::string x = as_text(quoted_column);
    return text::format(
        "CASE WHEN left({}, 1) IN ('=', '+', '-', '@', chr(9), chr(13)) THEN '''' || {} ELSE {} END", x, x,
        x);
}

// The engine's CSV COPY, like its JSON COPY, keeps the rows in order by holding back every batch
// that finishes early, which on a large table grows with the row count. A streamed result hands the
// rows over in order with a bounded buffer, so the engine still turns every value into its text
// (in parallel, exactly as its COPY would) and only the layout around the values is written here.
// `write_rows` appends a chunk's rows to the output, given how many rows came before them.
using RowWriter = std::function<Result<>(const db::Chunk& chunk, std::uint64_t before, std::string& out)>;

Result<std::uint64_t> stream_into(db::Connection& conn, const query_engine::ExportQuery& query,
                                  const std::string& select, const std::filesystem::path& temp,
                                  const std::atomic<bool>& cancel, std::string_view head,
                                  const RowWriter& write_rows, std::string_view tail) {
    if (cancel.load()) {
        return fail("Export cancelled");
    }
    auto statement = conn.prepare(text::format("SELECT {} {}", select, query.statement_tail()));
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
    constexpr std::size_t kFlushAt = 1 << 20;
    std::string out;
    out.reserve(kFlushAt * 2);
    out += head;
    auto flush = [&] {
        const bool ok = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
        out.clear();
        return ok;
    };
    auto write_failed = [] {
        return fail(text::format("Export failed: could not write the file: {}", std::strerror(errno)));
    };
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
        TRY(write_rows(**next, rows, out));
        rows += (*next)->size();
        if (out.size() >= kFlushAt && !flush()) {
            return write_failed();
        }
    }
    out += tail;
    if (!flush() || std::fflush(file.get()) != 0) {
        return write_failed();
    }
    if (std::fclose(file.release()) != 0) {
        return write_failed();
    }
    return rows;
}

// The bytes that make the engine's CSV writer quote a field: line breaks, the delimiter, the quote
// and the comment sign, which a reader would otherwise take for the start of a comment line.
class Quoting {
  public:
    explicit Quoting(char delimiter) {
        for (const char c : {'\n', '\r', '"', '#', delimiter}) {
            special_[static_cast<unsigned char>(c)] = true;
        }
    }

    // An empty field is quoted so that it stays apart from a missing one (written as nothing);
    // `empty_needs_quotes` is false where the field is not the whole text a reader sees.
    void append(std::string& out, std::string_view value, bool empty_needs_quotes = true) const {
        bool quote = value.empty() && empty_needs_quotes;
        for (const char c : value) {
            if (special_[static_cast<unsigned char>(c)]) {
                quote = true;
                break;
            }
        }
        if (!quote) {
            out += value;
            return;
        }
        out += '"';
        for (std::size_t at = 0;;) {
            const std::size_t q = value.find('"', at);
            if (q == std::string_view::npos) {
                out += value.substr(at);
                break;
            }
            out += value.substr(at, q + 1 - at);
            out += '"';
            at = q + 1;
        }
        out += '"';
    }

  private:
    std::array<bool, 256> special_{};
};

Result<std::uint64_t> write_delimited(db::Connection& conn, const query_engine::ExportQuery& query,
                                      const std::vector<std::string>& keys, const DelimitedOptions& options,
                                      const std::filesystem::path& temp, const std::atomic<bool>& cancel) {
    std::string select;
    for (std::size_t i = 0; i < query.columns.size(); ++i) {
        const auto& column = query.columns[i];
        const std::string quoted = names::quote_ident(column.name);
        const bool guard = options.guard_formulas && kind_of(column.sql_type) == Kind::text;
        select += text::format("{}{}", i ? ", " : "", guard ? guarded(quoted) : as_text(quoted));
    }
    const Quoting quoting(options.delimiter);
    std::string header;
    if (options.include_header && !keys.empty()) {
        // A spreadsheet recognises the encoding by the mark only when it is the file's first bytes,
        // so it goes before a quoted first name, and with it the first name is never an empty field.
        const bool marked = options.format == ExportFormat::csv;
        if (marked) {
            header += byte_order_mark;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i) {
                header += options.delimiter;
            }
            quoting.append(header, keys[i], !(marked && i == 0));
        }
        header += '\n';
    }
    const std::size_t columns = query.columns.size();
    // The text of a number, date, time stamp or truth value is never empty and holds only digits,
    // letters and "+-.:() ", so unless the delimiter is one of those it never needs quotes.
    const char d = options.delimiter;
    const bool delimiter_in_values = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') ||
                                     (d >= 'A' && d <= 'Z') ||
                                     std::string_view("+-.:() ").find(d) != std::string_view::npos;
    std::vector<char> plain(columns, 0);
    for (std::size_t c = 0; c < columns && !delimiter_in_values; ++c) {
        const Kind kind = kind_of(query.columns[c].sql_type);
        plain[c] = kind != Kind::text;
    }
    std::vector<Strings> views;
    views.reserve(columns);
    auto write_rows = [&](const db::Chunk& chunk, std::uint64_t, std::string& out) -> Result<> {
        TRY(Strings::of_each(chunk, columns, views));
        const std::uint64_t size = chunk.size();
        for (std::uint64_t r = 0; r < size; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (c) {
                    out += options.delimiter;
                }
                if (const auto value = views[c].get(r)) {
                    if (plain[c]) {
                        out += *value;
                    } else {
                        quoting.append(out, *value);
                    }
                }
            }
            out += '\n';
        }
        return {};
    };
    return stream_into(conn, query, select, temp, cancel, header, write_rows, "");
}

// The engine's JSON COPY writes "[", each row's object on its own tab-indented line, commas between
// and "]"; the engine builds each object exactly as its COPY would (one to_json of the row's struct).
Result<std::uint64_t> write_json(db::Connection& conn, const query_engine::ExportQuery& query,
                                 const std::vector<std::string>& keys, const std::filesystem::path& temp,
                                 const std::atomic<bool>& cancel) {
    std::string fields;
    for (std::size_t i = 0; i < query.columns.size(); ++i) {
        const std::string& key = i < keys.size() ? keys[i] : query.columns[i].name;
        fields += text::format("{}{} := {}", i ? ", " : "", names::quote_ident(key),
                               names::quote_ident(query.columns[i].name));
    }
    auto write_rows = [](const db::Chunk& chunk, std::uint64_t before, std::string& out) -> Result<> {
        auto objects = TRY(Strings::of(chunk, 0));
        const std::uint64_t size = chunk.size();
        for (std::uint64_t r = 0; r < size; ++r) {
            if (before + r > 0) {
                out += ",\n\t";
            }
            out += objects.get(r).value_or("null");
        }
        return {};
    };
    return stream_into(conn, query, text::format("CAST(to_json(struct_pack({})) AS VARCHAR)", fields), temp,
                       cancel, "[\n\t", write_rows, "\n]\n");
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
    if (options.format == ExportFormat::json) {
        return write_json(conn, query, keys, temp, cancel);
    }
    return write_delimited(conn, query, keys, options, temp, cancel);
}

} // namespace export_
