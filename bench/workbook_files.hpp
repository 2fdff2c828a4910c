#pragma once

// What the workbook benchmarks share: the generated 8-column xlsx sheet and the floor of reading it
// (inflating the sheet part and parsing its XML without building any cell, bare minizip + expat).

#include <expat.h>
#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace workbook_bench {

namespace fs = std::filesystem;

constexpr int columns = 8;

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string text_cell(long r, int c) { return "item " + std::to_string((r * 7 + c) % 5000); }

// A header row and `rows` rows of numbers, dates, booleans and shared strings, written in the
// generator's constant-memory mode.
inline void write_xlsx(const fs::path& path, long rows) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* header[columns] = {"id", "amount", "date", "name", "flag", "ratio", "code", "note"};
    for (int c = 0; c < columns; ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
    }
    for (long r = 1; r <= rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        worksheet_write_number(sheet, row, 0, static_cast<double>(r), nullptr);
        worksheet_write_number(sheet, row, 1, static_cast<double>(r) * 1.25, nullptr);
        worksheet_write_number(sheet, row, 2, 40000 + static_cast<double>(r % 5000), date);
        worksheet_write_string(sheet, row, 3, text_cell(r, 3).c_str(), nullptr);
        worksheet_write_boolean(sheet, row, 4, static_cast<int>(r % 2), nullptr);
        worksheet_write_number(sheet, row, 5, 1.0 / static_cast<double>(r), nullptr);
        worksheet_write_number(sheet, row, 6, static_cast<double>(r % 97), nullptr);
        worksheet_write_string(sheet, row, 7, text_cell(r, 7).c_str(), nullptr);
    }
    workbook_close(book);
}

// The floor: inflate the sheet part and run expat over it with handlers that only count elements.
inline double floor_seconds(const fs::path& path, const char* part) {
    const auto start = std::chrono::steady_clock::now();
    unzFile zf = unzOpen64(path.c_str());
    unzLocateFile(zf, part, 1);
    unzOpenCurrentFile(zf);
    XML_Parser parser = XML_ParserCreate("UTF-8");
    long elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser, [](void* n, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(n); },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    while (true) {
        void* buffer = XML_GetBuffer(parser, 256 * 1024);
        const int got = unzReadCurrentFile(zf, buffer, 256 * 1024);
        XML_ParseBuffer(parser, got > 0 ? got : 0, got <= 0);
        if (got <= 0) {
            break;
        }
    }
    XML_ParserFree(parser);
    unzCloseCurrentFile(zf);
    unzClose(zf);
    if (elements == 0) {
        std::fprintf(stderr, "floor parsed nothing\n");
    }
    return seconds_since(start);
}

} // namespace workbook_bench
