/*
 * Reads the JSON of a grid query into a QueryModel. Each reader hands json::record the keys it
 * accepts, whether they are required, and the fields they fill, so nested values are read by the
 * reader of their own type. Two places work by hand: FilterNode tries two shapes in turn, and the
 * filters, an object with free keys, pass through a local wrapper that the QueryModel reader
 * unpacks at the end.
 */
#include "grid/query_engine_model.hpp"

using namespace query_engine;

json::Read<SortField> json::Reader<SortField>::read(const json::Value& v) {
    SortField out;
    return json::record(v, "SortField", out, json::required("field", out.field),
                        json::required("direction", out.direction));
}

json::Read<FilterCondition> json::Reader<FilterCondition>::read(const json::Value& v) {
    FilterCondition out;
    return json::record(v, "FilterCondition", out, json::required("condition", out.condition),
                        json::optional("value", out.value));
}

// Both value and values are optional, so a filter with neither still reads; whether the operator
// needs one is not checked here.
json::Read<Filter> json::Reader<Filter>::read(const json::Value& v) {
    Filter out;
    return json::record(v, "Filter", out, json::required("column", out.column),
                        json::required("operator", out.op), json::optional("value", out.value),
                        json::optional("values", out.values));
}

json::Read<FilterGroup> json::Reader<FilterGroup>::read(const json::Value& v) {
    FilterGroup out;
    return json::record(v, "FilterGroup", out, json::required("logic", out.logic),
                        json::optional("conditions", out.conditions));
}

// A node carries no tag: whatever reads as a group is one, else whatever reads as a leaf. Neither
// attempt's message is reported, so any fault inside a list of conditions gives the one message.
json::Read<FilterNode> json::Reader<FilterNode>::read(const json::Value& v) {
    // A leaf with just column and operator lacks the logic a group requires, so this attempt fails
    // and the next one takes it.
    if (auto group = json::read<FilterGroup>(v)) {
        return FilterNode{std::move(*group)};
    }
    if (auto filter = json::read<Filter>(v)) {
        return FilterNode{std::move(*filter)};
    }
    return json::refuse("data did not match any variant of untagged enum FilterNode");
}

namespace {

// A type of its own for json::Reader to be specialised on, which lets json::optional fill the map
// like another field.
struct FilterMap {
    std::map<std::string, FilterCondition> entries;
};

} // namespace

// Must stand before the QueryModel reader, whose use of FilterMap needs this specialisation
// declared.
template <> struct json::Reader<FilterMap> {
    static json::Read<FilterMap> read(const json::Value& v) {
        // Checked first because it.key() below works only on objects.
        if (!v.json().is_object()) {
            return json::refuse(json::invalid_type_text(v.json(), "a map"));
        }
        FilterMap out;
        for (auto it = v.json().begin(); it != v.json().end(); ++it) {
            auto condition = json::read<FilterCondition>(json::Value(it.value(), v.document()));
            if (!condition) {
                // The first bad condition ends the whole read with its own message, unlike in
                // FilterNode.
                return json::refuse(condition.error());
            }
            out.entries.insert_or_assign(it.key(), std::move(*condition));
        }
        return out;
    }
};

json::Read<QueryModel> json::Reader<QueryModel>::read(const json::Value& v) {
    QueryModel out;
    FilterMap filters;
    auto read = json::record(v, "QueryModel", out, json::optional("offset", out.offset),
                             json::optional("limit", out.limit), json::optional("sort", out.sort),
                             json::optional("filters", filters), json::optional("search", out.search),
                             json::optional("filter_group", out.filter_group),
                             json::optional("columns", out.columns));
    // The model returned by record does not hold the filters yet; they move in only on success,
    // and an error passes through unchanged.
    if (read) {
        read->filters = std::move(filters.entries);
    }
    return read;
}
