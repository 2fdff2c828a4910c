// The text-to-type conversion and its dry run, on the real engine.
#include "convert/convert.hpp"
#include "import/helpers.hpp"

namespace {

using import_test::open_connection;

// A nullopt `format` means that no format was given, which the cases keep apart from a blank one.
// A nullopt `input` is a SQL NULL, whereas an empty string is a real text value.
struct ConversionCase {
    ColumnKind kind;
    std::optional<std::string> format;
    std::optional<std::string> input;
    std::optional<std::string> expected; // the converted value as the engine writes it; nullopt is NULL
};

// Runs the conversion expression over a one-row subquery whose column v holds the input, then
// casts the result to VARCHAR so that every kind can be compared as text.
std::optional<std::string> convert(db::Connection& conn, const ConversionCase& c) {
    const std::optional<std::string_view> format =
        c.format ? std::optional<std::string_view>(*c.format) : std::nullopt;
    // The input is a bound parameter and needs no quoting. The inner ?::VARCHAR gives it a text
    // type even when it is NULL.
    const std::string sql = "SELECT CAST((" + convert::conversion_expr("v", c.kind, format) +
                            ") AS VARCHAR) FROM (SELECT ?::VARCHAR AS v)";
    // A missing input has no string to pass to query_params, so the lambda prepares the same SQL
    // and binds NULL to parameter 1. Both branches give the same result type.
    auto r = c.input ? conn.query_params(sql, *c.input) : [&] {
        auto stmt = conn.prepare(sql);
        EXPECT_TRUE(stmt.has_value());
        EXPECT_TRUE(stmt->bind_null(1).has_value());
        return stmt->execute();
    }();
    // This check has to stay: a failed query returns nullopt, which would otherwise look exactly
    // like a conversion that correctly gave NULL.
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? r->text(0, 0) : std::nullopt;
}

// A value that does not fit its kind must come back as NULL and not as a query error, since one
// bad cell would otherwise stop the conversion of a whole column.
TEST(Conversion, EveryKindConvertsOrGivesNull) {
    using K = ColumnKind;
    const std::optional<std::string> none;
    // Some refusals turn on exact limits. "1,23" fails because a comma must be followed by a group
    // of three digits, and 9223372036854775808 is one past the largest BIGINT.
    // 12345678901234567890 has 20 whole digits where DECIMAL(18,2) has room for 16. With
    // "%d/%m/%Y" the year in "31/12/24" is refused rather than read as the year 24, while "%y"
    // turns it into 2024.
    const std::vector<ConversionCase> cases = {
        // integer: grouped thousands, blanks, trailing zeros only after the point
        {K::Integer, none, "1,234", "1234"},
        {K::Integer, none, "  42 ", "42"},
        {K::Integer, none, "12.00", "12"},
        {K::Integer, none, "-1,234,567", "-1234567"},
        {K::Integer, none, "12.5", none},
        {K::Integer, none, "1,23", none},
        {K::Integer, none, "1.234,56", none},
        {K::Integer, none, "", none},
        {K::Integer, none, "   ", none},
        {K::Integer, none, none, none},
        {K::Integer, none, "9223372036854775808", none},
        {K::Integer, none, "007", "7"},
        {K::Integer, none, "\u00a042\u3000", "42"}, // space separators are trimmed
        {K::Integer, none, "\t42", none},           // a tab is not
        {K::Integer, none, "4", "4"},
        // number
        {K::Number, none, "1,234.5", "1234.5"},
        {K::Number, none, "1,234,567.25", "1234567.25"},
        {K::Number, none, "$12", none},
        {K::Number, none, "-0.5", "-0.5"},
        {K::Number, none, "12,34.5", none},
        // currency: rounded by the cast, leading zeros dropped, out of range refused
        {K::Currency, none, "1.239", "1.24"},
        {K::Currency, none, "0012.50", "12.50"},
        {K::Currency, none, "1,234.5", "1234.50"},
        {K::Currency, none, "12345678901234567890", none},
        // time: twelve-hour clock, plain engine cast, junk
        {K::Time, none, "2:30 pm", "14:30:00"},
        {K::Time, none, "2:30:15 AM", "02:30:15"},
        {K::Time, none, "12:05PM", "12:05:00"},
        {K::Time, none, "14:30", "14:30:00"},
        {K::Time, none, "2:30 xm", none},
        {K::Time, none, "31/12/24", none},
        {K::Time, none, "2024-01-01", none},
        // a time is only a value that holds nothing but a time: no date before it, no zone after it
        {K::Time, none, "2024-01-01 10:15", none},
        {K::Time, none, "31/12/24 10:00", none},
        {K::Time, none, "31-12-24 10:00", none},
        {K::Time, none, "1/2/3 4:05", none},
        {K::Time, none, "10:00:00+02", none},
        {K::Time, none, " 9:05:07.25 ", "09:05:07.25"},
        {K::Time, std::string("%H.%M"), "14.30", "14:30:00"},
        // date: four-digit years only, formats trimmed, two-digit years only through %y
        {K::Date, none, "2024-12-31", "2024-12-31"},
        {K::Date, none, " 2024-12-31 ", "2024-12-31"},
        {K::Date, none, "31/12/24", none},
        {K::Date, none, "24-12-31", none},
        {K::Date, none, "31/12/2024", none},
        {K::Date, none, "2024!12-31", none},
        {K::Date, none, "2024-12-31\u00a0", "2024-12-31"},
        {K::Date, std::string("%d/%m/%Y"), "31/12/2024", "2024-12-31"},
        {K::Date, std::string("  %d/%m/%Y "), "31/12/2024", "2024-12-31"},
        {K::Date, std::string("%d/%m/%Y"), "31/12/24", none},
        {K::Date, std::string("%d/%m/%Y"), "3/1/024", none},
        {K::Date, std::string("%d%m%Y"), "311224", none},
        {K::Date, std::string("%d/%m/%y"), "31/12/24", "2024-12-31"},
        {K::Date, std::string("   "), "2024-01-05", "2024-01-05"},
        // datetime
        {K::Datetime, none, "2024-12-31 10:15:00", "2024-12-31 10:15:00"},
        {K::Datetime, none, "2024-12-31", "2024-12-31 00:00:00"},
        {K::Datetime, none, "31/12/24 10:15", none},
        {K::Datetime, std::string("%d/%m/%Y %H:%M"), "31/12/2024 14:05", "2024-12-31 14:05:00"},
        {K::Datetime, std::string("%d/%m/%Y %H:%M"), "31/12/24 14:05", none},
        // boolean
        {K::Boolean, none, "true", "true"},
        {K::Boolean, none, " FALSE ", "false"},
        {K::Boolean, none, "maybe", none},
        // text is the expression itself, blanks and all
        {K::Text, none, " a b ", " a b "},
    };
    auto conn = open_connection();
    for (const auto& c : cases) {
        // A nullopt on both sides counts as equal, so a case expecting NULL passes when the
        // conversion gives NULL.
        EXPECT_EQ(convert(conn, c), c.expected) << c.kind.name() << " format=" << c.format.value_or("(none)")
                                                << " input=" << c.input.value_or("NULL");
    }
}

// convert_text takes a finished SQL expression and conversion_expr takes a bare column name. The
// two must not be swapped, as only the second adds quotes.
TEST(Conversion, FormatsAreWrittenAsLiterals) {
    // The single quote in the format is doubled inside the SQL literal, so it cannot end the
    // literal early.
    const std::string sql = convert::convert_text("x", ColumnKind::Date, std::string_view("%d'%m"));
    EXPECT_NE(sql.find("'%d''%m'"), std::string::npos) << sql;
    // Blanks around a format are dropped before the SQL is written, so both calls must give
    // identical text.
    EXPECT_EQ(convert::convert_text("x", ColumnKind::Date, std::string_view(" %d/%m/%Y ")),
              convert::convert_text("x", ColumnKind::Date, std::string_view("%d/%m/%Y")));
    // An identifier that is already quoted passes through unchanged as an expression.
    EXPECT_EQ(convert::convert_text("\"a b\"", ColumnKind::Text, std::nullopt), "\"a b\"");
    // The column name a"b is wrapped in double quotes and its inner quote is doubled, giving
    // "a""b".
    EXPECT_EQ(convert::conversion_expr("a\"b", ColumnKind::Text, std::nullopt), "\"a\"\"b\"");
    // Each kind must be found again from its own name, so two kinds cannot share one.
    for (ColumnKind k : ColumnKind::all) {
        EXPECT_EQ(ColumnKind::from_name(k.name()), k);
    }
    // No kind answers to this spelling. A lookup needs the text exactly as name() gives it.
    EXPECT_EQ(ColumnKind::from_name("Date"), std::nullopt);
    EXPECT_EQ(ColumnKind(ColumnKind::Currency).sql_type(), "DECIMAL(18,2)");
}

// Holds one connection and an eleven-row table t for the dry-run tests. The framework builds a new
// fixture object for each test, so the connection is opened before SetUp creates the table on it.
class CheckConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        // Column i is a number and a, b and c are text. Column a mixes numbers, letters, a blank
        // and a NULL; b holds only readable amounts; c mixes two date layouts with junk, a NULL
        // and an empty string.
        ASSERT_TRUE(
            conn.execute("CREATE TABLE t AS SELECT * FROM (VALUES "
                         "(1, '10', '1.239', '2024-12-31'), (2, 'x', '0012.50', '31/12/2024'), "
                         "(3, '  ', '3', NULL), (4, 'y', '1,000.005', '2024-01-01'), (5, 'x', '-01.5', ''), "
                         "(6, '7', '2', 'z'), (7, NULL, '5', 'q'), (8, 'w', '1', 'r'), (9, 'v', '1', 's'),"
                         "(10, 'u', '1', 't'), (11, 't', '1', 'u')) v(i, a, b, c) ORDER BY i"));
    }
    db::Connection conn = open_connection();
};

TEST_F(CheckConversion, CountsFailuresExamplesAndPreview) {
    auto check = convert::check_conversion(conn, "t", "a", ColumnKind::Integer, std::nullopt);
    ASSERT_TRUE(check.has_value()) << check.error().message;
    EXPECT_EQ(check->invalid_count, 7u); // x y x w v u t; blanks and NULL never fail
    // Seven rows fail with six distinct values (x, y, w, v, u, t), yet only five examples are
    // kept.
    EXPECT_EQ(check->examples.size(), 5u);
    ASSERT_EQ(check->preview.size(), 3u);
    // Each preview pair holds the source text and its converted value, with nullopt as the second
    // part where the conversion fails.
    EXPECT_EQ(check->preview[0], (std::pair<std::string, std::optional<std::string>>{"10", "10"}));
    EXPECT_EQ(check->preview[1], (std::pair<std::string, std::optional<std::string>>{"x", std::nullopt}));
    EXPECT_EQ(check->leading_zero_count, 0u);
    EXPECT_EQ(check->rounded_count, 0u);
    EXPECT_EQ(check->sample_rows, std::nullopt);
}

// Rounding and leading zeros are counted apart from failures: every amount in b converts, so these
// counts report values that change their look or precision without becoming NULL.
TEST_F(CheckConversion, CurrencyCountsRoundingAndLeadingZeros) {
    auto check = convert::check_conversion(conn, "t", "b", ColumnKind::Currency, std::nullopt);
    ASSERT_TRUE(check.has_value()) << check.error().message;
    EXPECT_EQ(check->invalid_count, 0u);
    EXPECT_TRUE(check->examples.empty());
    EXPECT_EQ(check->rounded_count, 2u);      // 1.239 and 1,000.005
    // The minus sign does not hide the zero in -01.5, and the values without a zero in front, such
    // as 3, are not counted.
    EXPECT_EQ(check->leading_zero_count, 2u); // 0012.50 and -01.5
    EXPECT_EQ(check->preview[0].second, "1.24");
}

TEST_F(CheckConversion, DateFormatFailuresAndBadFormats) {
    auto check = convert::check_conversion(conn, "t", "c", ColumnKind::Date, std::string_view("%d/%m/%Y"));
    ASSERT_TRUE(check.has_value()) << check.error().message;
    // Only 31/12/2024 fits the format. The two ISO dates and the six letters z, q, r, s, t and u
    // fail, which makes 8; the NULL and the empty string are not failures.
    EXPECT_EQ(check->invalid_count, 8u);
    EXPECT_EQ(check->leading_zero_count, 0u);

    // A format the engine does not accept makes the whole check fail, instead of counting every
    // row as invalid. Finding the prefix at position 0 shows that the message begins with it.
    auto bad = convert::check_conversion(conn, "t", "c", ColumnKind::Date, std::string_view("%Q"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message.rfind("Invalid format or type: ", 0), 0u) << bad.error().message;

    // Column i is not text, so the check refuses it with the same message prefix as a bad format.
    auto not_text = convert::check_conversion(conn, "t", "i", ColumnKind::Integer, std::nullopt);
    ASSERT_FALSE(not_text.has_value());
    EXPECT_EQ(not_text.error().message.rfind("Invalid format or type: ", 0), 0u) << not_text.error().message;
}

} // namespace

namespace {

// Holds the quicker blank test to the plain definition, which is not NULL and not empty after
// trim.
TEST(NonBlank, AgreesWithTrimOnEveryKindOfBlank) {
    auto conn = import_test::open_connection();
    const std::string values =
        "(VALUES (NULL), (''), (' '), ('   '), (chr(9)), (chr(9) || 'x'), (chr(160)), "
        "(chr(12288) || ' '), ('x'), (' x'), ('~'), ('~ '), ('!'), ('é'), ('  é  '), (chr(10))) v(s)";
    const std::string fast = convert::non_blank_test("s");
    // IS DISTINCT FROM treats NULL as an ordinary value, so a test that gave NULL where the
    // definition gives false would count as a mismatch too.
    auto r = conn.query("SELECT count(*) FROM " + values + " WHERE (" + fast +
                        ") IS DISTINCT FROM (s IS NOT NULL AND trim(s) <> '')");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->int64(0, 0), 0);
    auto counted = conn.query("SELECT " + convert::count_where(fast) + ", " + convert::non_blank_count("s") +
                              " FROM " + values);
    ASSERT_TRUE(counted.has_value());
    // Of the sixteen values six are blank: the NULL, the empty string, the two runs of spaces,
    // chr(160), and chr(12288) with a space. The lone tab and the line feed are not trimmed, so
    // they are among the ten.
    EXPECT_EQ(counted->int64(0, 0), 10);
    EXPECT_EQ(counted->int64(1, 0), 10);
}

} // namespace
