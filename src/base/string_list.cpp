/*
 * Reads and writes string lists through the JSON library while keeping its exceptions out: a
 * failed parse comes back as a value to test, and a dump replaces bytes that are not UTF-8.
 */
#include "base/string_list.hpp"

#include <nlohmann/json.hpp>

namespace string_list {

std::vector<std::string> from_json_text(const std::optional<std::string>& text) {
    if (!text) {
        return {};
    }
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches together with valid JSON of another shape.
    const auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) {
        return {};
    }
    std::vector<std::string> out;
    for (const auto& item : j) {
        if (!item.is_string()) {
            return {}; // one element of another kind spoils the whole list
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string to_json_text(const std::vector<std::string>& items) {
    return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace string_list
