#pragma once

// What xlsx and xlsb workbooks share beyond the package: sheets kept as parts, and a string table
// and styles read once, on the first sheet opened, so listing sheets stays cheap. The two formats
// differ only in how they read those parts and a sheet's cells.

#include "workbook/number_format.hpp"
#include "workbook/ooxml_package.hpp"
#include "workbook/shared_strings.hpp"
#include "workbook/sheet_stream.hpp"

#include <memory>

namespace workbook::detail {

struct BookParts {
    std::shared_ptr<const SharedStrings> strings;
    std::shared_ptr<const StyleTable> styles;
    DateSystem system = DateSystem::Excel1900;
};

class PackageWorkbook : public Workbook {
  public:
    PackageWorkbook(ZipArchive zip, std::vector<WorksheetPart> sheets, std::vector<Relationship> rels,
                    DateSystem system);

    const std::vector<std::string>& sheet_names() const override { return names_; }
    std::expected<std::unique_ptr<Sheet>, std::string> open_sheet(std::size_t index) override;
    std::expected<std::unique_ptr<RowReader>, std::string> read_rows(std::size_t index) override;

  protected:
    // Fills `strings` and `styles` from their parts; a missing part is null.
    virtual std::expected<void, std::string> load_parts(const Relationship* strings_part,
                                                        const Relationship* styles_part,
                                                        SharedStrings& strings, StyleTable& styles) = 0;
    virtual std::unique_ptr<CellSource> make_source(ZipEntryReader reader, const BookParts& parts) = 0;
    const ZipArchive& zip() const { return zip_; }

  private:
    // The sheet's cell sources, after the string table and styles are loaded.
    std::expected<SourceFactory, std::string> sources(std::size_t index);

    ZipArchive zip_;
    std::vector<WorksheetPart> sheets_;
    std::vector<Relationship> rels_;
    std::vector<std::string> names_;
    BookParts parts_;
};

// The worksheets of a workbook part's sheet entries, through the part's relationships.
std::expected<std::pair<std::vector<WorksheetPart>, std::vector<Relationship>>, std::string>
package_sheets(const ZipArchive& zip, const std::string& main_part, const std::vector<SheetEntry>& entries);

} // namespace workbook::detail
