/*
 * Serves sheets by index from an open package, loading the string table and styles once and
 * sharing them between sheets. open_sheet and read_rows both go through sources, which fills
 * parts_ by way of load_parts and returns a factory; each call of that factory opens the sheet
 * part anew and wraps it with make_source.
 */
#include "workbook/package_workbook.hpp"

#include "base/error.hpp"

namespace workbook::detail {

PackageWorkbook::PackageWorkbook(ZipArchive zip, std::vector<WorksheetPart> sheets,
                                 std::vector<Relationship> rels, DateSystem system)
    : zip_(std::move(zip)), sheets_(std::move(sheets)), rels_(std::move(rels)) {
    parts_.system = system;
    for (const auto& s : sheets_) {
        names_.push_back(s.name);
    }
}

std::expected<SourceFactory, std::string> PackageWorkbook::sources(std::size_t index) {
    if (index >= sheets_.size()) {
        return std::unexpected("no sheet number " + std::to_string(index + 1));
    }
    // The strings pointer doubles as the loaded flag. It is set only after load_parts succeeds, so
    // a failed load is tried again on the next call.
    if (!parts_.strings) {
        // An external relationship names no part in the zip, so it is passed on as null, like a
        // missing one.
        auto usable = [](const Relationship* rel) {
            return rel != nullptr && !rel->external ? rel : nullptr;
        };
        auto strings = std::make_shared<SharedStrings>();
        auto styles = std::make_shared<StyleTable>();
        TRY(load_parts(usable(find_relationship(rels_, "sharedStrings")),
                       usable(find_relationship(rels_, "styles")), *strings, *styles));
        parts_.strings = std::move(strings);
        parts_.styles = std::move(styles);
    }
    const std::string part = sheets_[index].part;
    // Captures this, so the factory must not be called after the workbook is gone.
    return SourceFactory([this, part](bool) -> std::expected<std::unique_ptr<CellSource>, std::string> {
        auto reader = TRY(zip_.open_entry(part, max_sheet_part));
        return make_source(std::move(reader), parts_);
    });
}

std::expected<std::unique_ptr<Sheet>, std::string> PackageWorkbook::open_sheet(std::size_t index) {
    auto factory = TRY(sources(index));
    return open_streaming_sheet(std::move(factory));
}

std::expected<std::unique_ptr<RowReader>, std::string> PackageWorkbook::read_rows(std::size_t index) {
    auto factory = TRY(sources(index));
    return open_row_reader(factory);
}

std::expected<std::pair<std::vector<WorksheetPart>, std::vector<Relationship>>, std::string>
package_sheets(const ZipArchive& zip, const std::string& main_part, const std::vector<SheetEntry>& entries) {
    auto rels = TRY(read_relationships(zip, main_part));
    auto sheets = TRY(worksheet_parts(entries, rels));
    return std::pair{std::move(sheets), std::move(rels)};
}

} // namespace workbook::detail
