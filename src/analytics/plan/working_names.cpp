#include "analytics/plan/working_names.hpp"

#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::plan {

WorkingNames::WorkingNames(std::span<const std::string> taken, std::string_view statement) {
    const std::string written = ::text::ascii_lower(statement);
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

std::string WorkingNames::name(std::string_view stem) const { return prefix_ + std::string(stem); }

std::string WorkingNames::column(std::string_view stem) const { return names::quote_ident(name(stem)); }

} // namespace analytics::plan
