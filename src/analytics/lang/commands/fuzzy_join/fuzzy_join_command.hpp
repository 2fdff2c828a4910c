#pragma once
// The syntax tree of FUZZYJOIN, which its parser builds and its planner reads.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

// The similarity measure of FUZZYJOIN.
namespace fuzzy_algorithm {
struct Levenshtein {
    std::uint32_t distance = 1; // at least 1
    bool operator==(const Levenshtein&) const = default;
};
struct Dice {
    double percent = 0;      // a fraction from 0 to 1
    std::uint32_t ngram = 1; // at least 1
    bool operator==(const Dice&) const = default;
};
} // namespace fuzzy_algorithm
using FuzzyAlgorithm = std::variant<fuzzy_algorithm::Levenshtein, fuzzy_algorithm::Dice>;

struct FuzzyJoinCommand {
    FuzzyAlgorithm algorithm;
    std::string pkey; // as written
    std::string skey; // as written
    FieldSelection fields;
    std::optional<FieldSelection> with;
    Scope scope; // IF, WHILE, FIRST, NEXT of the primary records
    bool open = false;
    bool first_match = false;
    std::string to; // the output table, always a table
    bool append = false;

    bool operator==(const FuzzyJoinCommand&) const = default;
};

} // namespace analytics::commands
