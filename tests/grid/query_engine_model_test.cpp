// Reading the grid's query model, with the reader's messages the interface sees.
#include <gtest/gtest.h>

#include "grid/query_engine.hpp"
#include "json/args.hpp"

namespace {

using namespace query_engine;

// Text must be well-formed JSON, since the refusals tested here come from json::read and not from
// the parser. The parsed document ends with this function, so the returned model and message must
// own their text.
json::Read<QueryModel> read_model(std::string_view text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return json::read<QueryModel>(json::Value((*doc)->root(), **doc));
}

TEST(QueryModelReader, DefaultsAndNulls) {
    auto model = read_model("{}");
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->offset, 0u);
    EXPECT_EQ(model->limit, 100u);
    EXPECT_TRUE(model->sort.empty() && model->filters.empty());
    EXPECT_FALSE(model->search || model->filter_group || model->columns);

    // The offset is the largest unsigned 64-bit value and must not pass through a signed or
    // floating type. For these three members null means the same as leaving them out, and a limit
    // of 0 is kept rather than replaced by the default 100.
    model = read_model(
        R"({"search":null,"filter_group":null,"columns":null,"limit":0,"offset":18446744073709551615})");
    ASSERT_TRUE(model.has_value()) << model.error();
    EXPECT_EQ(model->limit, 0u);
    EXPECT_EQ(model->offset, 18446744073709551615u);
    EXPECT_FALSE(model->search || model->filter_group || model->columns);
}

TEST(QueryModelReader, ReadsEveryMember) {
    // Several spellings are mixed on purpose: a sort entry as an object or a pair, a direction as
    // a string or a one-key map, and a filter as an object or an array.
    auto model =
        read_model(R"({"offset":5,"limit":10,"sort":[{"field":"a","direction":{"asc":null}},["b","desc"]],
        "filters":{"b":{"condition":"!="},"B":{"condition":"contains","value":"x"},"a":["=="]},
        "search":" s ","columns":["a"],
        "filter_group":{"logic":"or","conditions":[
            {"column":"a","operator":"between","values":[1,null,"2"]},
            {"logic":"and","column":"ignored","operator":"eq"},
            {"logic":"AND","column":"c","operator":"isTrue","value":true}]}})");
    ASSERT_TRUE(model.has_value()) << model.error();
    ASSERT_EQ(model->sort.size(), 2u);
    EXPECT_EQ(model->sort[1].field, "b");
    EXPECT_EQ(model->sort[1].direction, SortDirection::Desc);
    // Byte order: upper-case before lower-case.
    std::vector<std::string> keys;
    for (const auto& [key, condition] : model->filters) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(model->filters["B"].value, "x");
    EXPECT_EQ(model->filters["b"].value, std::nullopt);
    ASSERT_TRUE(model->filter_group);
    const auto& children = model->filter_group->conditions;
    ASSERT_EQ(children.size(), 3u);
    // The null inside values counts as an element, so the list keeps its size of three.
    EXPECT_EQ(std::get<Filter>(children[0].node).values->size(), 3u);
    // A valid "logic" makes this child a group even though it also has a column and an operator;
    // its missing conditions read as an empty list.
    EXPECT_TRUE(std::get<FilterGroup>(children[1].node).conditions.empty());
    // "AND" in capitals is no valid logic, so this child is not a group. It is read as a leaf
    // instead, and the extra member is ignored.
    EXPECT_EQ(std::get<Filter>(children[2].node).op, Operator::IsTrue);
    EXPECT_EQ(literal(std::get<Filter>(children[2].node).value), "true");
}

// The messages are compared whole because the interface shows them. A bad logic in the outermost
// group is named exactly, but an error inside a child, at whatever depth shown here, becomes the
// one message about FilterNode, since a child is tried as more than one kind.
TEST(QueryModelReader, RefusalMessages) {
    struct Case {
        const char* json;
        const char* message;
    };
    // The model itself may come as an array of its members in order: seven are accepted, and the
    // eighth in the array case is what gets refused. Sort pairs are as strict, with one message
    // for too few elements and another for too many.
    const Case cases[] = {
        {R"({"limit":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"limit":10.5})", "invalid type: floating point `10.5`, expected u64"},
        {R"({"sort":null})", "invalid type: null, expected a sequence"},
        {R"({"filters":null})", "invalid type: null, expected a map"},
        {R"({"filters":{"a":{"condition":"==","value":5}}})", "invalid type: integer `5`, expected a string"},
        {R"({"filters":{"a":{}}})", "missing field `condition`"},
        {R"({"sort":[{"field":"a","direction":"ASC"}]})", "unknown variant `ASC`, expected `asc` or `desc`"},
        {R"({"sort":[["a"]]})", "invalid length 1, expected struct SortField with 2 elements"},
        {R"({"sort":[["a","asc",1]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"sort":[{"field":"a","direction":{}}]})", "invalid value: map, expected map with a single key"},
        {R"({"search":5})", "invalid type: integer `5`, expected a string"},
        {R"({"filter_group":{}})", "missing field `logic`"},
        {R"({"filter_group":{"logic":"xor"}})", "unknown variant `xor`, expected `and` or `or`"},
        {R"({"filter_group":{"logic":"and","conditions":{}}})", "invalid type: map, expected a sequence"},
        {R"({"filter_group":{"logic":"and","conditions":[{"column":"a","operator":"equals"}]}})",
         "data did not match any variant of untagged enum FilterNode"},
        {R"({"filter_group":{"logic":"and","conditions":[{"column":"a","operator":"in","values":"x"}]}})",
         "data did not match any variant of untagged enum FilterNode"},
        {R"({"filter_group":{"logic":"and","conditions":[{"logic":"or","conditions":[{"logic":"nor"}]}]}})",
         "data did not match any variant of untagged enum FilterNode"},
        {R"([0, 100, [], {}, null, null, null, 1])", "invalid length 8, expected fewer elements in array"},
        {R"("model")", "invalid type: string \"model\", expected struct QueryModel"},
    };
    for (const auto& c : cases) {
        auto model = read_model(c.json);
        // Stops at a model that was wrongly accepted, because the next line needs an error to
        // read.
        ASSERT_FALSE(model.has_value()) << c.json;
        EXPECT_EQ(model.error(), c.message) << c.json;
    }
}

} // namespace
