#pragma once

// One opener per file format; `workbook::open` picks among them by extension.

#include "workbook/workbook.hpp"

namespace workbook::detail {

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, std::string> open_xls(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, std::string> open_ods(const std::filesystem::path& path);

} // namespace workbook::detail
