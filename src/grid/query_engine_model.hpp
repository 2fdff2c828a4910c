#pragma once
// The grid's description of the rows it wants: page, visible columns, sort keys, the simple
// column-header filters, a tree of conditions and a free-text search. Read from JSON only.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace query_engine {

enum class SortDirection { Asc, Desc };

struct SortField {
    std::string field;
    SortDirection direction = SortDirection::Asc;
};

// The simple filters' comparisons: "==", "!=", ">", "<", ">=", "<=", "contains".
enum class FilterOp { Eq, Ne, Gt, Lt, Ge, Le, Contains };

struct FilterCondition {
    FilterOp condition = FilterOp::Eq;
    std::optional<std::string> value;
};

enum class Logic { And, Or };

enum class Operator {
    Eq,
    Neq,
    Gt,
    Gte,
    Lt,
    Lte,
    Between,
    In,
    NotIn,
    Contains,
    NotContains,
    StartsWith,
    EndsWith,
    IsNull,
    IsNotNull,
    IsBlank,
    IsTrue,
    IsFalse,
};

// A leaf keeps its operands as the JSON values the interface sent; they become text only when the
// clause is built.
struct Filter {
    std::string column;
    Operator op = Operator::Eq;
    nlohmann::json value;                              // null when absent
    std::optional<std::vector<nlohmann::json>> values; // absent or null
};

struct FilterNode;

struct FilterGroup {
    Logic logic = Logic::And;
    std::vector<FilterNode> conditions;
};

struct FilterNode {
    std::variant<FilterGroup, Filter> node;
};

struct QueryModel {
    std::uint64_t offset = 0;
    std::uint64_t limit = 100;
    std::vector<SortField> sort;
    // std::string orders by unsigned bytes, which is the clause order the WHERE text promises.
    std::map<std::string, FilterCondition> filters;
    std::optional<std::string> search;
    std::optional<FilterGroup> filter_group;
    std::optional<std::vector<std::string>> columns;
};

} // namespace query_engine

// The readers refuse a model with the reader's own messages; the command wraps them with the
// argument's name.
template <> struct json::Reader<query_engine::SortDirection> : json::EnumReader<query_engine::SortDirection> {
    static constexpr std::array<std::string_view, 2> names{"asc", "desc"};
};

template <> struct json::Reader<query_engine::FilterOp> : json::EnumReader<query_engine::FilterOp> {
    static constexpr std::array<std::string_view, 7> names{"==", "!=", ">", "<", ">=", "<=", "contains"};
};

template <> struct json::Reader<query_engine::Logic> : json::EnumReader<query_engine::Logic> {
    static constexpr std::array<std::string_view, 2> names{"and", "or"};
};

template <> struct json::Reader<query_engine::Operator> : json::EnumReader<query_engine::Operator> {
    static constexpr std::array<std::string_view, 18> names{
        "eq",       "neq",    "gt",        "gte",      "lt",          "lte",
        "between",  "in",     "notIn",     "contains", "notContains", "startsWith",
        "endsWith", "isNull", "isNotNull", "isBlank",  "isTrue",      "isFalse"};
};

template <> struct json::Reader<query_engine::SortField> {
    static json::Read<query_engine::SortField> read(const json::Value& v);
};

template <> struct json::Reader<query_engine::FilterCondition> {
    static json::Read<query_engine::FilterCondition> read(const json::Value& v);
};

template <> struct json::Reader<query_engine::Filter> {
    static json::Read<query_engine::Filter> read(const json::Value& v);
};

template <> struct json::Reader<query_engine::FilterGroup> {
    static json::Read<query_engine::FilterGroup> read(const json::Value& v);
};

template <> struct json::Reader<query_engine::FilterNode> {
    static json::Read<query_engine::FilterNode> read(const json::Value& v);
};

template <> struct json::Reader<query_engine::QueryModel> {
    static json::Read<query_engine::QueryModel> read(const json::Value& v);
};
