/*
 * Checks the JSON form of a profile in both directions. sample builds a profile with one column of
 * each kind and awkward values; to_json_text must write it compactly, and from_json_text must give
 * back an equal profile. The reader is lenient about key order and unknown keys but strict about
 * what it needs: the damage tests change one detail of the good text at a time and expect no
 * profile at all.
 */
#include <gtest/gtest.h>

#include "profile/records.hpp"

namespace {

using namespace profile;

TableProfile sample() {
    TableProfile p;
    p.table = "Sales \"2024\"";
    // The largest 64-bit unsigned value. Read by way of a double it would be rounded, as a double
    // holds only 53 bits exactly.
    p.generated_at = 18446744073709551615ULL;
    p.row_count = 3;
    NumericStats n;
    n.count = 2;
    n.null_count = 1;
    n.mean = 1.5;
    n.median = 0.1;
    n.min = -2;
    n.max = 5;
    n.std_dev = 1e-300;
    n.sum = 3;
    n.histogram = {{0, 0.5, 1}, {0.5, 1, 0}};
    p.columns.push_back({"amount", n});
    CategoricalStats c;
    c.count = 3;
    c.distinct_count = 2;
    c.top_values = {{"a\"b\\c\nd\x01é", 2, 66.67}, {"x", 1, 33.33}};
    p.columns.push_back({"memo\t", c});
    DateStats d;
    d.count = 0;
    d.null_count = 3;
    p.columns.push_back({"day", d});
    BooleanStats b{1, 1, 1};
    p.columns.push_back({"flag", b});
    return p;
}

TEST(ProfileRecords, WrittenCompactInDeclaredOrderAndReadBack) {
    const TableProfile p = sample();
    const std::string text = to_json_text(p);
    // These searches work because no string in the sample has a space after a colon or comma, and
    // the line feed in the memo value is written as an escape.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_TRUE(text.starts_with(
        "{\"table\":\"Sales \\\"2024\\\"\",\"generated_at\":18446744073709551615,\"row_count\":3,"
        "\"columns\":[{\"column\":\"amount\",\"kind\":\"numeric\",\"count\":2,\"null_count\":1,"
        "\"mean\":1.5,"))
        << text;
    EXPECT_NE(
        text.find(
            "{\"column\":\"flag\",\"kind\":\"boolean\",\"true_count\":1,\"false_count\":1,\"null_count\":1}"),
        std::string::npos);
    EXPECT_NE(text.find("\"min\":\"\",\"max\":\"\",\"by_month\":[]"), std::string::npos);
    EXPECT_NE(text.find("a\\\"b\\\\c\\nd\\u0001é"), std::string::npos);
    // An empty result never equals a profile, so a failed read fails here as well.
    EXPECT_EQ(from_json_text(text), p);
    EXPECT_EQ(from_json_text(text + " \n\t\r"), p);
}

TEST(ProfileRecords, ReadingAcceptsOtherOrderAndExtraKeys) {
    // The histogram comes before the kind, so the reader cannot count on knowing the kind when it
    // meets a field. Unknown keys are skipped whatever they hold, and so is top_values, which
    // belongs to another kind.
    const std::string body =
        R"({"columns":[{"histogram":[{"count":3,"extra":[1],"bin_end":5,"bin_start":5}],"kind":"numeric","count":3,)"
        R"("null_count":0,"mean":5,"median":5,"min":5,"max":5,"std_dev":0,"sum":15,"zero_count":0,)"
        R"("negative_count":0,"top_values":"ignored","column":"n"}],"row_count":3,"x":{"y":1},"generated_at":7,"table":"t"})";
    const auto p = from_json_text(body);
    ASSERT_TRUE(p.has_value());
    const auto& n = std::get<NumericStats>(p->columns.at(0).stats);
    EXPECT_EQ(n.mean, 5.0);
    EXPECT_EQ(n.histogram, (std::vector<Bin>{{5, 5, 3}}));
}

TEST(ProfileRecords, DamagedBodiesDoNotRead) {
    const std::string good = to_json_text(sample());
    // Changes only the first match: "count":2, is found in the amount column, and "min":"" in the
    // day column, the only one whose min is text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // Counts must be written as plain integers: 3e0 equals 3 but is refused, and
    // 18446744073709551616 is one past the largest value. A repeated key is refused although an
    // unknown one is not.
    const std::vector<std::string> bad{
        replaced("\"kind\":\"numeric\"", "\"kind\":\"Numeric\""),
        replaced("\"kind\":\"numeric\"", "\"kind\":\"text\""),
        replaced("\"kind\":\"numeric\",", ""),
        replaced(",\"histogram\":[{\"bin_start\":0.0,\"bin_end\":0.5,\"count\":1},{\"bin_start\":0.5,\"bin_"
                 "end\":1.0,\"count\":0}]",
                 ""),
        replaced("\"min\":\"\"", "\"min\":5"),
        replaced("\"mean\":1.5", "\"mean\":null"),
        replaced("\"bin_start\":0.0", "\"bin_start\":null"),
        replaced("\"column\":\"amount\"", "\"column\":\"amount\",\"column\":\"again\""),
        replaced("\"count\":2,", "\"count\":2,\"count\":2,"),
        replaced("\"row_count\":3", "\"row_count\":-3"),
        replaced("\"row_count\":3", "\"row_count\":1.5"),
        replaced("\"row_count\":3", "\"row_count\":3e0"),
        replaced("\"row_count\":3", "\"row_count\":18446744073709551616"),
        good + "{}",
        good + " x",
        "",
    };
    for (const auto& body : bad) {
        EXPECT_FALSE(from_json_text(body).has_value()) << body;
    }
}

TEST(ProfileRecords, IntegralFloatsReadAsDoubles) {
    auto p = sample();
    const std::string text = to_json_text(p);
    std::string s = text;
    // The nine characters "sum":3.0 lose their fraction. A field of type double accepts an
    // integer, while a count does not accept 1.5.
    s.replace(s.find("\"sum\":3.0"), 9, "\"sum\":3");
    EXPECT_EQ(from_json_text(s), p);
}

} // namespace
