/*
 * Builds the plain string forms that messages and name comparisons use. Each function works on its
 * own copy or a fresh string, so the input is never changed.
 */
#include "base/text.hpp"

namespace text {

std::string grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    // Size of the first group when it is shorter than three. "1234567" has lead 1, so commas go
    // before indexes 1 and 4, giving "1,234,567"; "123456" has lead 0, and the test for index 0
    // prevents a leading comma.
    const std::size_t lead = digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && i >= lead && (i - lead) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.append(glue);
        }
        out.append(parts[i]);
    }
    return out;
}

} // namespace text
