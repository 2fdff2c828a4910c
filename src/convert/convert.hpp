#pragma once
// The one text-to-type conversion of the system, shared by the commit of an import, column
// retyping, the kind suggestion and the command language, and its dry run.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "convert/column_kind.hpp"
#include "db/database.hpp"

namespace convert {

struct ColumnCheck {
    std::uint64_t invalid_count = 0;
    std::vector<std::string> examples;
    std::vector<std::pair<std::string, std::optional<std::string>>> preview;
    std::uint64_t rounded_count = 0;
    std::uint64_t leading_zero_count = 0;
    std::optional<std::uint64_t> sample_rows;
};

// Compact JSON with the keys in their fixed order; an absent sample_rows is written as null.
void to_json(nlohmann::ordered_json& out, const ColumnCheck& value);

// SQL that turns the text expression into a value of the kind, NULL where it does not convert.
std::string convert_text(std::string_view expr, ColumnKind kind, std::optional<std::string_view> format);
// convert_text over a column name quoted as an identifier.
std::string conversion_expr(std::string_view column, ColumnKind kind, std::optional<std::string_view> format);
// True for a value that is neither NULL nor empty after trimming, over an already quoted expression.
std::string non_blank_test(std::string_view quoted);
// The number of rows where the condition holds, as an aggregate expression.
std::string count_where(std::string_view condition);
// True for a value whose digits begin with a 0 followed by another digit (007, -01.5; not 0 or 0.5).
std::string leading_zero_test(std::string_view quoted);
// The number of non-blank values of a quoted column, as an aggregate expression.
std::string non_blank_count(std::string_view quoted);

inline constexpr std::string_view kCheckCancelled = "Conversion check cancelled";

// A dry run of a conversion on any table; reads only. With `cancel`, a set flag stops it between
// its statements with kCheckCancelled (interrupting the statement running is the caller's part).
Result<ColumnCheck> check_conversion(db::Connection& conn, std::string_view table, std::string_view column,
                                     ColumnKind kind, std::optional<std::string_view> format,
                                     const std::atomic<bool>* cancel = nullptr);

} // namespace convert
