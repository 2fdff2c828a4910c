/*
 * Refuses every xls path with a fixed error, without touching the file.
 */
#include "workbook/formats.hpp"
namespace workbook::detail {
std::expected<std::unique_ptr<Workbook>, std::string> open_xls(const std::filesystem::path &) {
    return std::unexpected("reading xls workbooks is not supported yet");
}
} // namespace workbook::detail
