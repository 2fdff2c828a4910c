#pragma once
// The profile of a table, column by column. One compact JSON text serves as the reply of the
// profile command and as the body kept in the profile cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace profile {

struct Bin {
    double bin_start = 0;
    double bin_end = 0;
    std::uint64_t count = 0;
    bool operator==(const Bin&) const = default;
};

struct TopValue {
    std::string value;
    std::uint64_t count = 0;
    double pct = 0;
    bool operator==(const TopValue&) const = default;
};

// One period of a date column: a month ("2024-01") or, for long spans, a year ("2024").
struct PeriodCount {
    std::string month;
    std::uint64_t count = 0;
    bool operator==(const PeriodCount&) const = default;
};

struct NumericStats {
    std::uint64_t count = 0;
    std::uint64_t null_count = 0;
    double mean = 0;
    double median = 0;
    double min = 0;
    double max = 0;
    double std_dev = 0;
    double sum = 0;
    std::uint64_t zero_count = 0;
    std::uint64_t negative_count = 0;
    std::vector<Bin> histogram;
    bool operator==(const NumericStats&) const = default;
};

struct CategoricalStats {
    std::uint64_t count = 0;
    std::uint64_t null_count = 0;
    std::uint64_t distinct_count = 0;
    std::vector<TopValue> top_values;
    bool operator==(const CategoricalStats&) const = default;
};

struct DateStats {
    std::uint64_t count = 0;
    std::uint64_t null_count = 0;
    std::string min;
    std::string max;
    std::vector<PeriodCount> by_month;
    bool operator==(const DateStats&) const = default;
};

struct BooleanStats {
    std::uint64_t true_count = 0;
    std::uint64_t false_count = 0;
    std::uint64_t null_count = 0;
    bool operator==(const BooleanStats&) const = default;
};

using ColumnStats = std::variant<NumericStats, CategoricalStats, DateStats, BooleanStats>;

struct ColumnProfile {
    std::string column;
    ColumnStats stats;
    bool operator==(const ColumnProfile&) const = default;
};

struct TableProfile {
    std::string table;
    std::uint64_t generated_at = 0;
    std::uint64_t row_count = 0;
    std::vector<ColumnProfile> columns;
    bool operator==(const TableProfile&) const = default;
};

// Keys in declared order, the statistics flat beside "column" and "kind".
nlohmann::ordered_json to_json(const TableProfile& profile);
// The compact text of `to_json`: the command's reply and the cache's body.
std::string to_json_text(const TableProfile& profile);

// Reads a stored body back; nothing when it is not exactly one well-formed profile.
std::optional<TableProfile> from_json_text(std::string_view text);

} // namespace profile
