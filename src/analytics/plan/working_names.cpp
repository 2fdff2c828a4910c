/*
 * Settles one prefix per statement and derives each working name from it. The constructor does the
 * choosing and the other methods only read the result, so all SQL of a statement has to be written
 * with equal WorkingNames.
 */
#include "analytics/plan/working_names.hpp"

#include <algorithm>
#include <cctype>

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::plan {

WorkingNames::WorkingNames(std::span<const std::string> taken, std::string_view statement) {
    const std::string written = ::text::ascii_lower(statement);
    // A field named __Tessra_x rules out the first candidate, and "__tessra2_" is tried next. The
    // loop ends because the names and the text are finite.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = n == 1 ? "__tessra_" : "__tessra" + std::to_string(n) + "_";
        bool free = written.find(candidate) == std::string::npos;
        for (const auto& name : taken) {
            free = free && !::text::ascii_lower(name).starts_with(candidate);
        }
        if (free) {
            prefix_ = std::move(candidate);
            return;
        }
    }
}

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

} // namespace

std::string WorkingNames::own(std::string_view sql) const {
    std::string out;
    std::size_t i = 0;
    while (i < sql.size()) {
        std::size_t end = i + 1;
        if (sql[i] == '"' || sql[i] == '\'') {
            // To the closing quote; a doubled quote stands for itself.
            while (end < sql.size() &&
                   (sql[end] != sql[i] || (end + 1 < sql.size() && sql[end + 1] == sql[i]))) {
                end += sql[end] == sql[i] ? 2 : 1;
            }
            // The clamp covers a quote that is never closed: the rest of the text is then copied
            // unchanged.
            end = std::min(end + 1, sql.size());
        } else if (word_char(sql[i])) {
            while (end < sql.size() && word_char(sql[end])) {
                ++end;
            }
            // Words are taken whole, so the underscores inside a__b do not count, and a bare "__"
            // has no stem and stays.
            if (sql.substr(i).starts_with("__") && end > i + 2) {
                out += column(sql.substr(i + 2, end - i - 2));
                i = end;
                continue;
            }
        }
        out += sql.substr(i, end - i);
        i = end;
    }
    return out;
}

std::string WorkingNames::name(std::string_view stem) const { return prefix_ + std::string(stem); }

std::string WorkingNames::column(std::string_view stem) const { return names::quote_ident(name(stem)); }

} // namespace analytics::plan
