/*
 * Pins how JSON text becomes C++ values and the exact wording of the refusals. An enumeration and
 * a record defined here get reader specialisations, so the generic readers can be tested without
 * the application's own types. read_text parses and reads in one step, and refusal turns a failed
 * read into its message, which lets most tests be tables of input and expected text. The later
 * tests go through json::Args, which looks up command arguments by key and puts the key and
 * command name in front of the same messages.
 */
#include <gtest/gtest.h>

#include <array>

#include "json/args.hpp"

namespace {

// The order must match the names in Reader<Kind>, because position is the one link between a
// variant and its text.
enum class Kind { Text, Integer, Number, Currency, Date, Datetime, Time, Boolean };

// The initial values matter for the optional fields: a record without "include" leaves it true,
// and one without "format" leaves it empty.
struct Spec {
    std::string source;
    std::string name;
    Kind kind = Kind::Text;
    std::optional<std::string> format;
    bool include = true;
};

} // namespace

// Specialisations of json::Reader cannot live in the unnamed namespace, so that is closed around
// them. They must also come before the first read of these types. The order of the names is the
// order in which an unknown variant's message lists them.
template <> struct json::Reader<Kind> : json::EnumReader<Kind> {
    static constexpr std::array<std::string_view, 8> names{"text", "integer",  "number", "currency",
                                                           "date", "datetime", "time",   "boolean"};
};

// The order of the fields here is part of the behaviour. It gives each field its place when the
// record is written as an array, and it decides which missing field is reported: {"source":"A"}
// lacks both name and kind, and name is named. "ColumnSpec" is the type name shown in messages,
// whatever the C++ type is called.
template <> struct json::Reader<Spec> {
    static json::Read<Spec> read(const json::Value& v) {
        Spec s;
        return json::record(v, "ColumnSpec", s, json::required("source", s.source),
                            json::required("name", s.name), json::required("kind", s.kind),
                            json::optional("format", s.format), json::optional("include", s.include));
    }
};

namespace {

// The text must be valid JSON, since the document is dereferenced right after the check; malformed
// text is tested on Document::parse itself. The document ends with this function, so T must own
// its data and not point into it.
template <class T> json::Read<T> read_text(std::string_view text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return json::read<T>(json::Value((*doc)->root(), **doc));
}

// Returns "<read>" if the text was accepted, so the caller's comparison fails with a visible value
// and no error is fetched from a successful read.
template <class T> std::string refusal(std::string_view text) {
    auto r = read_text<T>(text);
    EXPECT_FALSE(r.has_value()) << text;
    return r ? std::string("<read>") : r.error();
}

// "Invalid type" means the wrong sort of JSON value, "invalid value" an integer that does not fit
// the target. So -1 is an invalid value for u64, while 2.0 is an invalid type although it is
// whole.
TEST(JsonRead, ScalarRefusalsNameTheValueAndTheExpectedType) {
    struct Case {
        std::string_view json;
        // Points at one instance of refusal, so a single table can mix target types.
        std::string (*run)(std::string_view);
        std::string_view message;
    };
    // 5000000000 is above the u32 limit of 4294967295, and 18446744073709551615 is above the i64
    // limit of 9223372036854775807. In a sequence the message is that of the bad element, without
    // its index. A string is shown with its quotes, line breaks, tabs and backslashes escaped
    // again.
    const Case cases[] = {
        {"5", refusal<std::string>, "invalid type: integer `5`, expected a string"},
        {"null", refusal<std::string>, "invalid type: null, expected a string"},
        {"[1]", refusal<std::string>, "invalid type: sequence, expected a string"},
        {"{\"a\":1}", refusal<std::string>, "invalid type: map, expected a string"},
        {"true", refusal<std::string>, "invalid type: boolean `true`, expected a string"},
        {"-1", refusal<std::uint64_t>, "invalid value: integer `-1`, expected u64"},
        {"1.5", refusal<std::uint64_t>, "invalid type: floating point `1.5`, expected u64"},
        {"2.0", refusal<std::uint64_t>, "invalid type: floating point `2.0`, expected u64"},
        {"1e20", refusal<std::uint64_t>, "invalid type: floating point `1e20`, expected u64"},
        {"\"7\"", refusal<std::uint64_t>, "invalid type: string \"7\", expected u64"},
        {"5000000000", refusal<std::uint32_t>, "invalid value: integer `5000000000`, expected u32"},
        {"18446744073709551615", refusal<std::int64_t>,
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"\"true\"", refusal<bool>, "invalid type: string \"true\", expected a boolean"},
        {"1", refusal<bool>, "invalid type: integer `1`, expected a boolean"},
        {"\"a\"", refusal<std::vector<std::string>>, "invalid type: string \"a\", expected a sequence"},
        {"[\"a\", 2]", refusal<std::vector<std::string>>, "invalid type: integer `2`, expected a string"},
        {"\"say \\\"hi\\\"\\n\\t\\\\\"", refusal<std::uint64_t>,
         "invalid type: string \"say \\\"hi\\\"\\n\\t\\\\\", expected u64"},
        {"[1]", refusal<json::Object>, "invalid type: sequence, expected a map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(c.json), c.message) << c.json;
    }
}

TEST(JsonRead, ScalarsAndContainersRead) {
    // This is the largest u64 and the next line the smallest i64; a detour through double would
    // lose their last digits.
    EXPECT_EQ(*read_text<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(*read_text<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*read_text<std::string>("\"\""), "");
    EXPECT_EQ(*read_text<std::optional<std::string>>("null"), std::nullopt);
    EXPECT_EQ(*read_text<std::optional<std::uint64_t>>("3"), 3u);
    EXPECT_EQ(*read_text<std::vector<std::string>>("[\"a\",\"b\"]"), (std::vector<std::string>{"a", "b"}));
    // Reading as json::Json takes any value as it stands, nested nulls included.
    EXPECT_EQ(read_text<json::Json>("{\"b\":[1,{\"c\":null}]}")->dump(), "{\"b\":[1,{\"c\":null}]}");
}

// The text is the shortest that names the same double, so 0.1 stays "0.1". A whole value keeps
// ".0", which tells it from an integer in a message. Large numbers change form between 1e15,
// written out in full, and 1e16, written with an exponent; small ones do so somewhere between
// 0.001 and 1e-7.
TEST(JsonRead, FloatsAreShownInTheirShortestForm) {
    const std::pair<double, std::string_view> cases[] = {
        {1.5, "1.5"},
        {2.0, "2.0"},
        {-0.25, "-0.25"},
        {1e20, "1e20"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {0.001, "0.001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {123456.789, "123456.789"},
        {1.2345e30, "1.2345e30"},
        {0.1, "0.1"},
    };
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(json::float_text(value), shown) << value;
    }
}

// A variant may be written as a string or as an object whose single key is the name and whose
// value is null. The name is matched by exact case.
TEST(JsonRead, EnumerationsReadByExactVariantName) {
    EXPECT_EQ(*read_text<Kind>("\"date\""), Kind::Date);
    EXPECT_EQ(*read_text<Kind>("{\"boolean\":null}"), Kind::Boolean);
    const std::string listed = "expected one of `text`, `integer`, `number`, `currency`, `date`, `datetime`, "
                               "`time`, `boolean`";
    EXPECT_EQ(refusal<Kind>("\"Date\""), "unknown variant `Date`, " + listed);
    EXPECT_EQ(refusal<Kind>("\"money\""), "unknown variant `money`, " + listed);
    EXPECT_EQ(refusal<Kind>("{\"Date\":null}"), "unknown variant `Date`, " + listed);
    // The name is known here, so the complaint is about the value, which has to be null. No keys
    // and two keys share one message in the checks that follow.
    EXPECT_EQ(refusal<Kind>("{\"date\":1}"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(refusal<Kind>("{}"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(refusal<Kind>("{\"date\":null,\"time\":null}"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(refusal<Kind>("3"), "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(json::variant_name(Kind::Currency), "currency");

    const std::array<std::string_view, 2> two{"a", "b"};
    const std::array<std::string_view, 1> one{"a"};
    // One name stands alone and two are joined by "or"; the eight of Kind use the "one of" list
    // instead.
    EXPECT_EQ(json::expected_one_of(two), "`a` or `b`");
    EXPECT_EQ(json::expected_one_of(one), "`a`");
}

TEST(JsonRead, RecordsReadFromObjectsWithDefaults) {
    auto s = read_text<Spec>(R"({"source":"A","name":"a","kind":"date"})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->source, "A");
    EXPECT_EQ(s->kind, Kind::Date);
    EXPECT_EQ(s->format, std::nullopt);
    EXPECT_TRUE(s->include);

    // The unknown key "extra" is ignored, and a null format counts the same as a missing one.
    s = read_text<Spec>(
        R"({"source":"A","name":"a","kind":"text","format":null,"include":false,"extra":[1]})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->include);
    EXPECT_EQ(s->format, std::nullopt);
}

// Elements fill the fields in declared order, and optional ones at the end may be left off: three
// elements are enough for the five fields. To reach include, format has to be given, if just as
// null.
TEST(JsonRead, RecordsReadPositionallyFromArrays) {
    auto s = read_text<Spec>(R"(["A","a","integer"])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->kind, Kind::Integer);
    EXPECT_TRUE(s->include);
    s = read_text<Spec>(R"(["A","a","date","%d/%m/%Y"])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->format, "%d/%m/%Y");
    s = read_text<Spec>(R"(["A","a","date",null,false])");
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->include);
}

// A short array is measured against all five fields, not the three required ones, hence "with 5
// elements" for a length of 2. An array that is too long has a message of its own. Errors inside a
// field come through unchanged, without the field's name.
TEST(JsonRead, RecordRefusals) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"source":"A"})", "missing field `name`"},
        {R"({"kind":"text"})", "missing field `source`"},
        {R"({"source":"A","source":"B","name":"a","kind":"text"})", "duplicate field `source`"},
        {R"({"source":1,"name":"a","kind":"text"})", "invalid type: integer `1`, expected a string"},
        {R"({"source":"A","name":"a","kind":"text","include":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"("A")", "invalid type: string \"A\", expected struct ColumnSpec"},
        {R"(["A","a"])", "invalid length 2, expected struct ColumnSpec with 5 elements"},
        {R"(["A","a","text",null,true,1])", "invalid length 6, expected fewer elements in array"},
        {R"(["A","a","Text"])", "unknown variant `Text`, expected one of `text`, `integer`, `number`, "
                                "`currency`, `date`, `datetime`, "
                                "`time`, `boolean`"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(refusal<Spec>(text), message) << text;
    }
    // A key repeated outside the record's fields is not the record's business.
    EXPECT_TRUE(read_text<Spec>(R"({"x":1,"x":2,"source":"A","name":"a","kind":"text"})"));
    // Repeats are tracked per object: the same key in two sibling records is no repeat.
    auto list = read_text<std::vector<Spec>>(
        R"([{"source":"A","name":"a","kind":"text"},{"source":"B","name":"b","kind":"time"}])");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->at(1).kind, Kind::Time);
    // One bad element refuses the whole list, even after a good one.
    EXPECT_EQ(refusal<std::vector<Spec>>(R"([{"source":"A","name":"a","kind":"text"}, 4])"),
              "invalid type: integer `4`, expected struct ColumnSpec");
}

// The command name given to parse is kept for the messages. A missing key and a value of the wrong
// type both start with the key and command, and differ in what follows the colon.
TEST(JsonArgs, ArgumentErrorsNameTheKeyAndTheCommand) {
    auto args = json::Args::parse("get_folder", R"({"folder_id":7,"extra":true})");
    // Read in order: the missing workspace_id is reported although folder_id is bad too.
    auto r = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "invalid args `workspace_id` for command `get_folder`: command get_folder missing "
              "required key workspace_id");

    // With workspace_id now present, reading gets as far as folder_id and reports its type.
    args = json::Args::parse("get_folder", R"({"workspace_id":"w","folder_id":7})");
    r = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"));
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message,
        "invalid args `folder_id` for command `get_folder`: invalid type: integer `7`, expected a string");

    args = json::Args::parse("x", R"({"name":null})");
    // For a required argument null is not the same as absent: the key is found, and its value has
    // the wrong type.
    EXPECT_EQ(args.get(json::arg<std::string>("name")).error().message,
              "invalid args `name` for command `x`: invalid type: null, expected a string");
}

TEST(JsonArgs, OptionalArgumentsTakeAbsentAndNullAsNone) {
    auto args = json::Args::parse("command_history", R"({"workspace_id":"w","folder_id":"f","limit":null})");
    auto r = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"),
                       json::opt<std::uint64_t>("limit"), json::opt<std::string>("op_id"));
    ASSERT_TRUE(r);
    // These names refer into r, so they must not be used for the old values once r is assigned
    // again below.
    auto& [w, f, limit, op] = *r;
    EXPECT_EQ(w, "w");
    EXPECT_EQ(limit, std::nullopt);
    EXPECT_EQ(op, std::nullopt);

    args = json::Args::parse("command_history", R"({"workspace_id":"w","folder_id":"f","limit":-1})");
    r = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("folder_id"),
                  json::opt<std::uint64_t>("limit"), json::opt<std::string>("op_id"));
    // Optional covers absence and null, not bad values: -1 is refused rather than dropped to none.
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message,
        "invalid args `limit` for command `command_history`: invalid value: integer `-1`, expected u64");

    // An empty string is a value, not none.
    args = json::Args::parse("create_workspace", R"({"name":"n","description":""})");
    EXPECT_EQ(*args.get(json::opt<std::string>("description")), std::optional<std::string>(""));
    // Arguments that are no object hold no keys.
    args = json::Args::parse("list_workspaces", "null");
    EXPECT_EQ(*args.get(json::opt<std::string>("x")), std::nullopt);
}

// Args::parse reports no failure of its own for broken text. It is carried along and comes out at
// the first read, so a command has one place to handle both bad JSON and bad arguments.
TEST(JsonDocument, MalformedTextIsRefusedWithTheParsersMessage) {
    auto doc = json::Document::parse("{\"a\":");
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().message.find("parse error"), std::string::npos) << doc.error().message;
    // The JSON library puts a bracketed exception tag in front of its messages; the tag must be
    // gone while the "parse error" text stays.
    EXPECT_EQ(doc.error().message.find("[json.exception"), std::string::npos);
    // Malformed arguments fail the first argument read, in the argument message.
    auto args = json::Args::parse("get_workspace", "{\"id\":");
    auto id = args.get(json::arg<std::string>("id"));
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().message.starts_with("invalid args `id` for command `get_workspace`: "))
        << id.error().message;
}

} // namespace
