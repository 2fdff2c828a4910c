/*
 * Exports a table or selection to a file in one of the supported formats. Both entry points build
 * the query, check the target and then share write_then_move, which picks the writer by format,
 * fills a temporary file and renames it onto the target last. Until that rename an existing target
 * keeps its content, whether the export fails or is cancelled. The cancel flag is shared with the
 * caller and read between steps as well as handed to the writers.
 */
#include "export/export.hpp"

#include <system_error>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "export/delimited.hpp"
#include "export/export_query.hpp"
#include "export/target.hpp"

namespace export_ {

namespace {

// The defaults suit csv, txt and json, whose writer reports only a row count; xlsx fills in all
// three.
struct Written {
    std::uint64_t rows = 0;
    std::uint32_t sheets = 1;
    std::uint64_t truncated_cells = 0;
};

constexpr std::string_view bad_delimiter =
    "The delimiter must be a single character other than a quote or line break";

// One ASCII character: the engine's COPY breaks the whole database on a delimiter beyond ASCII,
// and a NUL cannot travel in statement text.
Result<char> delimiter_of(const std::optional<std::string>& given, ExportFormat format) {
    // An absent and an empty delimiter both mean the format's default: a tab for txt, a comma for
    // the rest.
    if (!given || given->empty()) {
        return format == ExportFormat::txt ? '\t' : ',';
    }
    const char c = (*given)[0];
    // size() counts bytes, so a character such as é, two bytes in UTF-8, already fails the length
    // test.
    if (given->size() != 1 || static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '"' || c == '\n' ||
        c == '\r') {
        return fail(std::string(bad_delimiter));
    }
    return c;
}

// The parent must be an existing directory and the file name UTF-8.
Result<> check_target(const std::filesystem::path& target) {
    // The file system takes names as C strings and would cut one at a NUL, writing another file.
    if (target.native().find('\0') != std::string::npos) {
        return fail("Export path must not contain a NUL character");
    }
    std::error_code ec;
    const std::filesystem::path parent = target.parent_path();
    // With an error code, is_directory answers false instead of throwing when the path cannot be
    // examined.
    if (parent.empty() || !std::filesystem::is_directory(parent, ec)) {
        return fail("The export folder does not exist");
    }
    const std::string name = target.filename().native();
    // A path ending in a slash, such as /data/out/, has an empty file name.
    if (name.empty()) {
        return fail("Export path names a folder; add a file name");
    }
    if (!unicode::is_valid_utf8(name)) {
        return fail("Export path must be UTF-8");
    }
    return {};
}

// Writes the temporary file, checks for a cancel around it, reports the total and moves the file
// onto the target. Nothing of the temporary file survives a failure.
Result<Written> write_then_move(db::Connection& conn, const query_engine::ExportQuery& query,
                                const std::vector<std::string>& headers, const DelimitedOptions& options,
                                const std::filesystem::path& target, const std::atomic<bool>& cancel,
                                const Progress& progress) {
    remove_abandoned_temporaries(target.parent_path());
    // `temp` below refers to the path held by `recorded`, which therefore has to live until this
    // function returns.
    const RecordedTemporary recorded(temporary_path(target));
    const std::filesystem::path& temp = recorded.path();
    // Each error return below goes through here, so the temporary file is removed whichever step
    // failed.
    auto failure = [&](Error error) -> Result<Written> {
        remove_quietly(temp);
        return std::unexpected(std::move(error));
    };
    if (cancel.load()) {
        return failure(Error{"Export cancelled"});
    }
    Written written;
    if (options.format == ExportFormat::xlsx) {
        // Left empty, this tells the xlsx writer to put no header row in the sheet.
        std::optional<std::vector<std::string>> header_row;
        if (options.include_header) {
            header_row = headers;
        }
        auto xlsx = write_xlsx(conn, query, header_row, temp, cancel, progress);
        if (!xlsx) {
            return failure(xlsx.error());
        }
        written = Written{xlsx->rows, xlsx->sheets, xlsx->truncated_cells};
    } else {
        auto rows = copy_to(conn, query, headers, options, temp, cancel);
        if (!rows) {
            return failure(rows.error());
        }
        written.rows = *rows;
    }
    // A cancel may arrive after the writer's last look at the flag; this is the final point at
    // which it still counts, as the target is untouched.
    if (cancel.load()) {
        return failure(Error{"Export cancelled"});
    }
    // copy_to takes no progress callback, so for csv, txt and json this is the only report. The
    // callback may be empty, as it is for export_whole_table.
    if (progress) {
        progress(written.rows);
    }
    std::error_code ec;
    // The rename replaces an existing target, so it comes after every check and after the writer
    // has succeeded.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        return failure(Error{text::format("Could not save the export: {}", ec.message())});
    }
    return written;
}

std::vector<std::string> column_names(const query_engine::ExportQuery& query) {
    std::vector<std::string> names;
    names.reserve(query.columns.size());
    for (const auto& column : query.columns) {
        names.push_back(column.name);
    }
    return names;
}

} // namespace

// Settles the request in order: query, headers, delimiter, then path. Nothing is written until all
// of them have passed.
Result<ExportResult> export_table(db::Connection& conn, const std::string& table,
                                  const ExportRequest& request, const std::atomic<bool>& cancel,
                                  const Progress& progress) {
    auto query = query_engine::export_query(conn, table, request.query, request.record_numbers);
    if (!query) {
        // An interrupted statement fails with the engine's own error, so a set flag turns that
        // into the plain cancel message.
        return fail(cancel.load() ? std::string("Export cancelled") : query.error().message);
    }
    std::vector<std::string> headers = request.headers ? *request.headers : column_names(*query);
    // Headers are matched to columns by position, so three headers for four columns are refused.
    if (headers.size() != query->columns.size()) {
        return fail("Export headers must match the exported columns");
    }
    auto delimiter = TRY(delimiter_of(request.delimiter, request.format));
    std::filesystem::path target(request.path);
    if (!target.is_absolute()) {
        return fail("Export path must be absolute");
    }
    // A csv export to /data/report gets its format's name as extension, while /data/report.old
    // keeps its own. An empty file name is skipped, so that check_target can report the folder
    // instead of a file named only by an extension being made in it.
    if (!target.filename().empty() && !target.has_extension()) {
        target += text::format(".{}", format_name(request.format));
    }
    // Both checks follow the extension step, so they judge the name that will really be written.
    TRY(check_target(target));
    TRY(refuse_application_file(target, target.string()));
    const DelimitedOptions options{request.format, delimiter, request.include_header, request.guard_formulas};
    auto written = TRY(write_then_move(conn, *query, headers, options, target, cancel, progress));
    return ExportResult{target.string(), written.rows, written.sheets, written.truncated_cells};
}

// Takes the default query model and no record numbers, with headers on and formula guarding off.
// The target needs a folder part: a bare out.csv has an empty parent and is refused by
// check_target.
Result<ExportResult> export_whole_table(db::Connection& conn, const std::string& table,
                                        const std::filesystem::path& target) {
    const ExportFormat format = format_from_path(target);
    auto query = TRY(query_engine::export_query(conn, table, query_engine::QueryModel{}, std::nullopt));
    TRY(check_target(target));
    const DelimitedOptions options{format, format == ExportFormat::txt ? '\t' : ',', true, false};
    // write_then_move requires a flag; this local one is never set, so its cancel checks do not
    // fire.
    const std::atomic<bool> never{false};
    auto written = TRY(write_then_move(conn, query, column_names(query), options, target, never, {}));
    return ExportResult{target.string(), written.rows, written.sheets, written.truncated_cells};
}

} // namespace export_

// Only the path and the format are required. `r` starts from the struct's defaults, such as csv,
// headers on and guarding off.
json::Read<export_::ExportRequest> json::Reader<export_::ExportRequest>::read(const json::Value& v) {
    export_::ExportRequest r;
    return json::record(v, "ExportRequest", r, json::required("path", r.path),
                        json::required("format", r.format), json::optional("query", r.query),
                        json::optional("record_numbers", r.record_numbers),
                        json::optional("headers", r.headers), json::optional("delimiter", r.delimiter),
                        json::optional("include_header", r.include_header),
                        json::optional("guard_formulas", r.guard_formulas));
}
