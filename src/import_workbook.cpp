// The workbook half of staging. Until the spreadsheet reader is wired in, a workbook is refused
// with the message every unreadable workbook gets.
#include "import.hpp"
#include "text.hpp"

namespace import {

namespace {

Error unreadable(std::string_view path) {
    return Error{
        text::format("Could not read '{}'. The file may be corrupt, password-protected, or not really the "
                     "format its extension says ({})",
                     path, "workbooks cannot be read by this build yet")};
}

} // namespace

Result<std::vector<std::string>> workbook_sheets(std::string_view path) {
    return std::unexpected(unreadable(path));
}

Result<StagedSheet> stage_workbook(db::Connection&, std::string_view, std::string_view path,
                                   std::optional<std::string_view>, const std::atomic<bool>&,
                                   const ProgressFn&) {
    return std::unexpected(unreadable(path));
}

} // namespace import
