#pragma once

// What xlsx and xlsb packages share: relationships, part names and the workbook's sheet list.

#include "workbook/zip_archive.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace workbook::detail {

// Limits on parts that are held in memory whole.
constexpr std::uint64_t max_small_part = 64ull << 20;
constexpr std::uint64_t max_shared_strings_part = 512ull << 20;
// A sheet part is streamed, so its bound is about time, not memory: far beyond any real sheet.
constexpr std::uint64_t max_sheet_part = 2ull << 30;

struct Relationship {
    std::string id;
    std::string type;
    std::string target; // a part name inside the package, resolved against the source part
    bool external = false;
};

struct SheetEntry {
    std::string name;
    std::string relationship_id;
};

// The relationships of `part` (from its _rels/<name>.rels part); an absent rels part gives none.
std::expected<std::vector<Relationship>, std::string> read_relationships(const ZipArchive& zip,
                                                                         const std::string& part);

// The main workbook part, as the package's root relationships name it.
std::expected<std::string, std::string> office_document(const ZipArchive& zip, std::string_view fallback);

// True when a relationship type URI ends with "/<kind>".
bool relationship_is(const Relationship& rel, std::string_view kind);
const Relationship* find_relationship(const std::vector<Relationship>& rels, std::string_view kind);

struct WorksheetPart {
    std::string name;
    std::string part;
};

// The workbook's sheets that are worksheets, each with its part; a sheet whose part is missing
// from the relationships is an error.
std::expected<std::vector<WorksheetPart>, std::string> worksheet_parts(const std::vector<SheetEntry>& entries,
                                                                       const std::vector<Relationship>& rels);

// Expands the _xHHHH_ escapes that Office writes for characters XML cannot carry.
void decode_escapes(std::string& text);

// Appends a code point as UTF-8 (lone surrogates become U+FFFD).
void append_utf8(std::string& out, std::uint32_t code_point);

} // namespace workbook::detail
