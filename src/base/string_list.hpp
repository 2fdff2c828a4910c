#pragma once
// Lists of texts stored as the JSON text of an array of strings (catalogue tags, a script's table
// ids). A stored text that is not such an array reads as the empty list, never as an error.
#include <optional>
#include <string>
#include <vector>

namespace string_list {

std::vector<std::string> from_json_text(const std::optional<std::string>& text);
// Compact form: ["north","q3"].
std::string to_json_text(const std::vector<std::string>& items);

} // namespace string_list
