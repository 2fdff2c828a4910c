/*
 * Picks a reader by the extension of a path and builds the error texts for a workbook or sheet
 * that failed. The extension is lowercased and looked up in a fixed table, and the path goes to
 * that format's opener; nothing here looks at the file's content.
 */
#include "workbook/workbook.hpp"

#include "workbook/formats.hpp"

#include <array>

namespace workbook {
namespace {

using Opener = std::expected<std::unique_ptr<Workbook>, std::string> (*)(const std::filesystem::path&);

struct FormatEntry {
    std::string_view extension;
    Opener open;
};

constexpr std::array<FormatEntry, 5> formats{{
    {"xlsx", &detail::open_xlsx},
    {"xlsm", &detail::open_xlsx},
    {"xlsb", &detail::open_xlsb},
    {"xls", &detail::open_xls},
    {"ods", &detail::open_ods},
}};

} // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) {
        // The extension arrives with its dot, which the table leaves out: ".XLSX" becomes "XLSX"
        // here and "xlsx" below.
        extension.erase(0, 1);
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    for (const auto& format : formats) {
        if (format.extension == extension) {
            try {
                return format.open(path);
            } catch (const std::bad_alloc&) {
                // Running out of memory inside an opener becomes an ordinary error text; other
                // exceptions pass through.
                return std::unexpected("out of memory");
            }
        }
    }
    return std::unexpected("not a workbook extension");
}

std::string could_not_read(std::string_view path, std::string_view reader_error) {
    std::string text = "Could not read '";
    text += path;
    text += "'. The file may be corrupt, password-protected, or not really the format its extension says (";
    text += reader_error;
    text += ")";
    return text;
}

std::string sheet_error(std::string_view sheet, std::string_view reader_error) {
    std::string text = "sheet '";
    text += sheet;
    text += "': ";
    text += reader_error;
    return text;
}

} // namespace workbook
