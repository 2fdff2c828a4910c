#pragma once
// Candidate pairs for the fuzzy matching commands. Comparing every record with every other grows
// with the square of the input; these statements only hand on pairs that a cheap, provable bound
// cannot rule out, and the commands then measure those pairs exactly.
#include <cstdint>
#include <string>
#include <string_view>

namespace analytics::commands::fuzzy_support {

// The largest edit distance for which the segment filter is used; above it only the length band
// rules pairs out, since the substrings per text grow with the cube of the distance.
inline constexpr std::uint64_t segment_filter_limit = 3;

// "SELECT rn, v, n": the record number (the column `record`), the key as text and its length in
// characters, for every record of `relation` whose key is not NULL (a NULL key matches nothing).
std::string keys(std::string_view relation, std::string_view key, std::string_view record);

// Common table expressions, each followed by ",\n", ending in `name` (a, b): every pair of a record
// of `left` and a record of `right` (relations shaped like `keys`) whose texts may lie within
// `distance` edits. `self` pairs a relation with itself: each pair once, a < b.
std::string levenshtein_candidates(std::string_view name, std::string_view left, std::string_view right,
                                   std::uint64_t distance, bool self);

} // namespace analytics::commands::fuzzy_support
