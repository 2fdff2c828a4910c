#pragma once
// Stand-in for the naming helpers until they land on main.
#include <string>
#include <string_view>

namespace export_::quoting {

inline std::string quote_ident(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        out.push_back(c);
        if (c == '"') {
            out.push_back('"');
        }
    }
    out.push_back('"');
    return out;
}

inline std::string quote_literal(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        out.push_back(c);
        if (c == '\'') {
            out.push_back('\'');
        }
    }
    out.push_back('\'');
    return out;
}

} // namespace export_::quoting
