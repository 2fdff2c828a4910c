#pragma once
// Message templates use "{}" placeholders, filled in order. The standard library of the toolchain
// has no <format> yet, so this small substitute serves every message of the system.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace text {

namespace detail {
inline void append(std::string& out, std::string_view v) { out.append(v); }
inline void append(std::string& out, const std::string& v) { out.append(v); }
inline void append(std::string& out, const char* v) { out.append(v); }
inline void append(std::string& out, char v) { out.push_back(v); }
inline void append(std::string& out, bool v) { out.append(v ? "true" : "false"); }
template <class T>
    requires std::is_arithmetic_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
inline void append(std::string& out, T v) {
    if constexpr (std::is_floating_point_v<T>) {
        out.append(std::to_string(v));
    } else {
        out.append(std::to_string(v));
    }
}
} // namespace detail

// format("File not found: {}", path). Placeholders beyond the arguments stay as "{}".
template <class... Args> std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    std::size_t pos = 0;
    auto one = [&](const auto& arg) {
        std::size_t hole = pattern.find("{}", pos);
        if (hole == std::string_view::npos) {
            return;
        }
        out.append(pattern.substr(pos, hole - pos));
        detail::append(out, arg);
        pos = hole + 2;
    };
    (one(args), ...);
    out.append(pattern.substr(pos));
    return out;
}

// Only the ASCII letters change case: names are compared this way throughout the system.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// The parts with `glue` between them ("a, b, c").
std::string join(const std::vector<std::string>& parts, std::string_view glue = ", ");

// Thousands-grouped decimal ("1,048,576"), as messages show counts.
std::string grouped(std::uint64_t value);

} // namespace text
