/*
 * Checks how expressions become SQL with a value type, and how faults in them are reported with a
 * message and a span. In a typical test, expression() parses a text, a Binder over the columns of
 * a one-row table and three variables binds it, and the result is compared as SQL text, as a type,
 * or as the value the engine computes from it. Parameterised suites hold the inputs for binding,
 * values and errors, while single tests cover decimal places, clause checks and computed fields.
 * The last three tests use no engine and exercise name lookup, type names and spelling suggestions
 * directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analytics/lang/render.hpp"
#include "analytics/plan/binder.hpp"
#include "analytics/plan/engine.hpp"

namespace {

using analytics::binder::Binder;
using analytics::binder::Ty;
using analytics::binder::Variable;
using analytics::binder::Variables;
using analytics::testing::Engine;
using analytics::testing::ErrorCase;
using analytics::testing::expression;

// One row whose columns cover every type the binder knows.
constexpr const char* table_sql =
    "CREATE TABLE t (Amount DECIMAL(18,2), Name VARCHAR, Posted DATE, Stamp TIMESTAMP, Clock TIME, Flag "
    "BOOLEAN, "
    "Qty BIGINT, Rate DOUBLE, \"Txn Date\" DATE, Code VARCHAR, Blank VARCHAR, Missing DOUBLE, Sunday DATE, "
    "Saturday DATE, Precise DECIMAL(18,4), Big DECIMAL(38,20), Id UUID);"
    "INSERT INTO t VALUES (1234.50, 'O''Brien ', DATE '2024-01-31', TIMESTAMP '2024-01-31 08:30:00', "
    "TIME '18:30:00', true, 7, 0.25, DATE '2024-02-29', 'B', '   ', NULL, DATE '2024-02-04', DATE "
    "'2024-02-10', "
    "1.2345, 1, uuid())";

// GoogleTest makes a new fixture object for each test, so each one starts with its own engine, a
// freshly filled table t and the same three variables. A test can therefore change them without
// affecting another.
class BinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.exec(table_sql);
        // Read back after the table exists, so the binder works from the type names the engine
        // reports and not from the spelling in table_sql.
        columns = engine.columns("t");
        // Keys are in upper case, while the expressions below write these names in lower or mixed
        // case. The second member is the text that lands in the SQL, so WHO carries its quotes
        // there. The trailing zero of 3.250 matters too: it gives RATE1 three decimal places.
        variables["COUNT1"] = Variable{"42", "42", Ty::Number};
        variables["RATE1"] = Variable{"3.250", "3.250", Ty::Number};
        variables["WHO"] = Variable{"Ann", "'Ann'", Ty::Text};
    }

    Binder binder() const { return Binder(columns, variables); }

    // What the engine computes for the bound expression over the one row.
    std::optional<std::string> computed(const std::string& sql) {
        // The cast to VARCHAR lets numbers, dates and conditions be compared as text, and a NULL
        // comes back as nullopt. The inner parentheses keep the bound expression whole under the
        // cast. Table t must keep exactly one row for the result to be a single value.
        return engine.scalar("SELECT CAST((" + sql + ") AS VARCHAR) FROM t");
    }

    Engine engine;
    std::vector<ColumnInfo> columns;
    Variables variables;
};

struct SqlCase {
    const char* input;
    // Compared character for character, so the parentheses, quotes and casts the binder writes are
    // part of the expectation.
    const char* sql;
    Ty ty;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace as
// the struct. It makes a failing case show its input expression instead of a dump of the struct's
// bytes.
void PrintTo(const SqlCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class BoundSql : public BinderTest, public ::testing::WithParamInterface<SqlCase> {};

// Checks the text, the type and then that the engine accepts the SQL, because a string that
// matches its expectation could still be rejected when it runs. The ASSERT has to come first,
// since the later lines read the bound value.
TEST_P(BoundSql, WritesTheSqlAndType) {
    auto bound = binder().bind(expression(GetParam().input));
    ASSERT_TRUE(bound) << bound.error().to_string();
    EXPECT_EQ(bound->sql, GetParam().sql);
    EXPECT_EQ(bound->ty, GetParam().ty);
    // The SQL must also be accepted by the engine.
    auto ran = engine.conn.query("SELECT " + bound->sql + " FROM t");
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().message);
}

// A column is written in its stored spelling and in quotes, so amount becomes "Amount". A divisor
// is wrapped in NULLIF, which turns division by zero into NULL. Days added to or taken from a date
// are cast to INTEGER, and a date minus a date is a number. The last case shows AND binding
// tighter than OR through the parentheses in the SQL.
INSTANTIATE_TEST_SUITE_P(
    Rules, BoundSql,
    ::testing::Values(
        SqlCase{"amount", "\"Amount\"", Ty::Number}, SqlCase{"[Txn Date]", "\"Txn Date\"", Ty::Date},
        SqlCase{"Amount / 0", "(\"Amount\" / NULLIF(0, 0))", Ty::Number},
        SqlCase{"'O''Brien'", "'O''Brien'", Ty::Text}, SqlCase{"`20240131`", "DATE '2024-01-31'", Ty::Date},
        SqlCase{"`20240131 0830`", "TIMESTAMP '2024-01-31 08:30:00'", Ty::DateTime},
        SqlCase{"TRUE", "TRUE", Ty::Bool}, SqlCase{"-Qty", "(-\"Qty\")", Ty::Number},
        SqlCase{"NOT Flag", "(NOT \"Flag\")", Ty::Bool},
        SqlCase{"Posted + 30", "(\"Posted\" + CAST(30 AS INTEGER))", Ty::Date},
        SqlCase{"Posted - 1.5", "(\"Posted\" - CAST(1.5 AS INTEGER))", Ty::Date},
        SqlCase{"Posted - Sunday", "(\"Posted\" - \"Sunday\")", Ty::Number},
        SqlCase{"Name + 'x'", "(\"Name\" || 'x')", Ty::Text},
        SqlCase{"Posted < Stamp", "(\"Posted\" < \"Stamp\")", Ty::Bool},
        SqlCase{"Posted >= `20240131 0000`", "(\"Posted\" >= TIMESTAMP '2024-01-31 00:00:00')", Ty::Bool},
        SqlCase{"Id = Id", "(\"Id\" = \"Id\")", Ty::Bool},
        SqlCase{"Flag <> FALSE", "(\"Flag\" <> FALSE)", Ty::Bool},
        SqlCase{"Flag OR Flag AND NOT Flag", "(\"Flag\" OR (\"Flag\" AND (NOT \"Flag\")))", Ty::Bool}));

// A variable binds to its literal; a column of the same name would win.
INSTANTIATE_TEST_SUITE_P(Variables, BoundSql,
                         ::testing::Values(SqlCase{"count1", "42", Ty::Number},
                                           SqlCase{"Count1", "42", Ty::Number},
                                           SqlCase{"who + '!'", "('Ann' || '!')", Ty::Text}));

struct ValueCase {
    const char* input;
    // nullopt stands for an SQL NULL, which differs from an empty string.
    std::optional<std::string> value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class ComputedValue : public BinderTest, public ::testing::WithParamInterface<ValueCase> {};

// Looks only at the outcome in the engine, so the SQL may change form as long as the value and its
// text stay the same. The SQL is added to the failure message to show which form gave the wrong
// value.
TEST_P(ComputedValue, EngineComputesTheExpectedValue) {
    auto bound = binder().bind(expression(GetParam().input));
    ASSERT_TRUE(bound) << bound.error().to_string();
    EXPECT_EQ(computed(bound->sql), GetParam().value) << bound->sql;
}

// The inputs are chosen so that a wrong grouping changes the answer. 10 - 4 - 3 is 3 from the left
// but 9 from the right, and 16 / 4 / 2 would be 8 instead of 2. With Qty = 7 and Flag true, NOT
// Qty = 7 OR Flag is true only if NOT covers just the comparison; over the whole OR it would give
// false.
INSTANTIATE_TEST_SUITE_P(Precedence, ComputedValue,
                         ::testing::Values(ValueCase{"1 + 2 * 3", "7"}, ValueCase{"(1 + 2) * 3", "9"},
                                           ValueCase{"10 - 4 - 3", "3"}, ValueCase{"16 / 4 / 2", "2.0"},
                                           ValueCase{"7 / 2", "3.5"}, ValueCase{"-2 * -3", "6"},
                                           ValueCase{"Amount / 0", std::nullopt},
                                           ValueCase{"Qty / (Qty - 7)", std::nullopt},
                                           ValueCase{"2 * 3 > 5 AND NOT Flag", "false"},
                                           ValueCase{"Flag OR 1 > 2 AND FALSE", "true"},
                                           ValueCase{"NOT Qty = 7 OR Flag", "true"}));

// Posted is 2024-01-31 in a leap year: 29 days lead to February 29, so 30 lead to March 1. When a
// date meets a date-time it counts as midnight, which is why Stamp at 08:30 is greater than
// `20240131` and Posted is less than one minute past midnight.
INSTANTIATE_TEST_SUITE_P(Dates, ComputedValue,
                         ::testing::Values(ValueCase{"Posted + 30", "2024-03-01"},
                                           ValueCase{"Posted - 31", "2023-12-31"},
                                           ValueCase{"[Txn Date] - Posted", "29"},
                                           ValueCase{"Posted = `20240131`", "true"},
                                           ValueCase{"Stamp > `20240131`", "true"},
                                           ValueCase{"Posted < `20240131 0001`", "true"}));

// Unlike bind(), value() wraps exact numbers in a cast that fixes their decimal places. A product
// takes the larger scale of its operands, not the sum: Amount with 2 places times 0.1 with 1 gives
// 2. The scale stops at 18, as Big shows with its 20 declared places. Expressions on the DOUBLE
// column Rate, and text, get no cast. For Qty / 3 the integer division yields 23333333333, which
// is 2.3333333333 after scaling back and 2 at zero places.
TEST_F(BinderTest, ComputedValuesKeepTheirDecimalPlaces) {
    struct Case {
        const char* input;
        std::string sql;
        std::optional<std::string> value;
    } cases[] = {
        {"Amount * 0.1", "CAST((\"Amount\" * 0.1) AS DECIMAL(38, 2))", "123.45"},
        {"Rate", "\"Rate\"", "0.25"},
        {"Precise", "CAST(\"Precise\" AS DECIMAL(38, 4))", "1.2345"},
        {"Big", "CAST(\"Big\" AS DECIMAL(38, 18))", "1.000000000000000000"},
        // Exact values are divided in decimals, so that 1234.50 / 4 = 308.625 rounds up as a half.
        {"Qty / 3",
         "CAST((CAST((CAST(CAST(\"Qty\" AS DECIMAL(38, 10)) * 10000000000 AS HUGEINT) * 10000000000) // "
         "NULLIF(CAST(CAST(3 AS DECIMAL(38, 10)) * 10000000000 AS HUGEINT), 0) AS DECIMAL(38, 0)) * "
         "0.0000000001) AS DECIMAL(38, 0))",
         "2"},
        {"Amount / 4",
         "CAST((CAST((CAST(CAST(\"Amount\" AS DECIMAL(38, 10)) * 10000000000 AS HUGEINT) * 10000000000) // "
         "NULLIF(CAST(CAST(4 AS DECIMAL(38, 10)) * 10000000000 AS HUGEINT), 0) AS DECIMAL(38, 0)) * "
         "0.0000000001) AS DECIMAL(38, 2))",
         "308.63"},
        {"Rate * 2", "(\"Rate\" * 2)", "0.5"},
        {"Name", "\"Name\"", "O'Brien "},
        {"rate1 + 1", "CAST((3.250 + 1) AS DECIMAL(38, 3))", "4.250"},
    };
    for (const auto& c : cases) {
        auto bound = binder().value(expression(c.input));
        ASSERT_TRUE(bound) << c.input << ": " << bound.error().to_string();
        EXPECT_EQ(bound->sql, c.sql) << c.input;
        // Running the SQL as well proves the rounding, which the text alone cannot show.
        EXPECT_EQ(computed(bound->sql), c.value) << c.input;
    }
    // bind() accepts a UUID column, as the case Id = Id shows, but value() refuses to yield one.
    // The span 0 to 2 covers the name Id.
    auto unsupported = binder().value(expression("Id"));
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error(),
              analytics::error::CommandError("This value has an unsupported type; convert it first", 0, 2));
}

// nullopt means that no fixed number of places is known, as for a DOUBLE, for VALUE without a
// second argument, or for DEC whose places come from a column. ABS and the minus sign keep the
// places of their operand, MAXIMUM takes the larger of 2 and 4, and a literal counts its written
// digits, so 1.50 has 2. Text, dates and unknown names answer 0 and raise no error here.
TEST_F(BinderTest, DecimalPlacesFollowOperandsAndFunctions) {
    struct Case {
        const char* input;
        std::optional<std::uint32_t> places;
    } cases[] = {{"Amount", 2},
                 {"Rate", std::nullopt},
                 {"Qty", 0},
                 {"1.50", 2},
                 {"1.", 0},
                 {"Amount * 0.125", 3},
                 {"Rate * 2", std::nullopt},
                 {"-Amount", 2},
                 {"DEC(Rate, 3)", 3},
                 {"VALUE(Name, 1)", 1},
                 {"VALUE(Name)", std::nullopt},
                 {"DEC(Rate, Qty)", std::nullopt},
                 {"ABS(Amount)", 2},
                 {"MOD(Rate, 2)", std::nullopt},
                 {"MAXIMUM(Amount, Precise)", 4},
                 {"YEAR(Posted)", 0},
                 {"ROUND(Rate)", 0},
                 {"rate1", 3},
                 {"count1", 0},
                 {"who", 0},
                 {"nosuch", 0},
                 {"'x'", 0},
                 {"Posted", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(binder().decimals(expression(c.input)), c.places) << c.input;
    }
    // The scale is read from the type name: lower case, a blank and a plus sign are all accepted.
    // A missing scale or one that is not a number gives nullopt and not 0.
    const std::vector<ColumnInfo> odd = {
        {"N", "numeric(10, +3)"}, {"P", "DECIMAL(18)"}, {"Q", "DECIMAL(9,x)"}};
    const Variables none;
    const Binder over_odd(odd, none);
    EXPECT_EQ(over_odd.decimals(expression("N")), 3u);
    EXPECT_EQ(over_odd.decimals(expression("P")), std::nullopt);
    EXPECT_EQ(over_odd.decimals(expression("Q")), std::nullopt);
}

class BinderErrors : public BinderTest, public ::testing::WithParamInterface<ErrorCase> {};

// The whole error is compared, so both the wording and the span count. Spans start at 0 and
// exclude their end: in Qty + xyz the name xyz lies at 6 to 9.
TEST_P(BinderErrors, NamesTheFaultAndMarksItsPlace) {
    auto bound = binder().bind(expression(GetParam().input));
    ASSERT_FALSE(bound) << bound->sql;
    EXPECT_EQ(bound.error(), GetParam().error());
}

// A near match yields a suggestion, drawn from columns and variables alike and shown in the stored
// spelling, as with COUNT1. Without a match, a bare name gets the hint about brackets, while a
// name already in brackets does not. The span of a bracketed name includes the brackets, so [Foo
// Bar] runs from 0 to 9.
INSTANTIATE_TEST_SUITE_P(
    Fields, BinderErrors,
    ::testing::Values(
        ErrorCase{"Amout > 1", "Unknown field or variable 'Amout'. Did you mean 'Amount'?", 0, 5},
        ErrorCase{"Qty + xyz",
                  "Unknown field or variable 'xyz' (field names with spaces go in brackets: [Txn Date])", 6,
                  9},
        ErrorCase{"[Foo Bar]", "Unknown field or variable 'Foo Bar'", 0, 9},
        ErrorCase{"[Txn Dat]", "Unknown field or variable 'Txn Dat'. Did you mean 'Txn Date'?", 0, 9},
        ErrorCase{"count2", "Unknown field or variable 'count2'. Did you mean 'COUNT1'?", 0, 6}));

// A comparison or arithmetic fault marks the whole operation, but AND/OR marks only the operand
// that is no condition. The advice on writing dates appears just when text meets a date or
// date-time, since a quoted date is the likely slip there. Order matters in date arithmetic:
// Posted + 30 binds, 1 + Posted does not.
INSTANTIATE_TEST_SUITE_P(
    Operators, BinderErrors,
    ::testing::Values(
        ErrorCase{"-Name", "Can't make text negative", 0, 5},
        ErrorCase{"NOT Amount", "NOT needs a condition, not number", 0, 10},
        ErrorCase{"Posted = 'x'",
                  "Can't compare date with text \u2014 write dates as `YYYYMMDD`, e.g. `20240131`", 0, 12},
        ErrorCase{"'2024' < Stamp",
                  "Can't compare text with date-time \u2014 write dates as `YYYYMMDD`, e.g. `20240131`", 0,
                  14},
        ErrorCase{"Posted = 5", "Can't compare date with number", 0, 10},
        ErrorCase{"Clock = Stamp", "Can't compare time with date-time", 0, 13},
        ErrorCase{"Flag AND Amount", "AND/OR join conditions, but this is number", 9, 15},
        ErrorCase{"Amount OR Name", "AND/OR join conditions, but this is number", 0, 6},
        ErrorCase{"Posted * 2", "Can't use * with date and number", 0, 10},
        ErrorCase{"Name - 'a'", "Can't use - with text and text", 0, 10},
        ErrorCase{"Stamp + 1", "Can't use + with date-time and number", 0, 9},
        ErrorCase{"1 + Posted", "Can't use + with number and date", 0, 10},
        ErrorCase{"Posted + Posted", "Can't use + with date and date", 0, 15},
        ErrorCase{"Flag / Flag", "Can't use / with logical (true/false) and logical (true/false)", 0, 11},
        // The operand's own error comes first, left before right.
        ErrorCase{"(nosuch + 1) * Name",
                  "Unknown field or variable 'nosuch' (field names with spaces go in brackets: [Txn Date])",
                  1, 7}));

// numeric() and condition() bind the expression and then check its type, naming the clause they
// are given in the message. The same fault thus reads differently for IF and WHILE, down to the
// example at the end.
TEST_F(BinderTest, ChecksNumbersAndConditionsForTheirClause) {
    auto total = binder().numeric(expression("Name"), "TOTAL");
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error(),
              analytics::error::CommandError("TOTAL needs a number field, but this is text", 0, 4));
    auto filter = binder().condition(expression("Name"), "IF");
    ASSERT_FALSE(filter);
    EXPECT_EQ(filter.error(),
              analytics::error::CommandError(
                  "IF needs a condition (true/false), but this is text. Example: IF Amount > 1000", 0, 4));
    auto scope = binder().condition(expression("Qty + 1"), "WHILE");
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().message,
              "WHILE needs a condition (true/false), but this is number. Example: WHILE Amount > 1000");
    EXPECT_TRUE(binder().condition(expression("Qty > 1"), "IF"));
    EXPECT_TRUE(binder().numeric(expression("Qty * Rate"), "TOTAL"));
}

// The node is built by hand so that a text without a digit reaches the binder. The odd span 3 to 4
// shows that the error takes its place from the node.
TEST_F(BinderTest, NumberLiteralThatDoesNotReadFails) {
    const analytics::dsl::Expr odd{analytics::dsl::expr::Number{"."}, {3, 4}};
    auto bound = binder().bind(odd);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), analytics::error::CommandError("'.' is not a valid number", 3, 4));
}

TEST_F(BinderTest, ComputedFieldJoinsItsValuesUnderOneTypeAndScale) {
    std::vector<std::pair<analytics::dsl::Expr, analytics::dsl::Expr>> pairs;
    // Each pair holds the value first and its condition second, the reverse of the order in the
    // CASE that comes out. The argument after the pairs is the default for ELSE.
    pairs.emplace_back(expression("Amount * 0.1"), expression("Code = 'B'"));
    auto bound = binder().conditional(pairs, expression("0"));
    ASSERT_TRUE(bound) << bound.error().to_string();
    // Each value is cast to the common scale: the engine would unite DECIMAL(38, 2) and DECIMAL(38, 0)
    // into a type without decimals and lose the cents.
    EXPECT_EQ(bound->sql,
              "CAST(CASE WHEN (\"Code\" = 'B') THEN CAST((\"Amount\" * 0.1) AS DECIMAL(38, 2)) ELSE "
              "CAST(0 AS DECIMAL(38, 2)) END AS DECIMAL(38, 2))");
    EXPECT_EQ(bound->ty, Ty::Number);
    EXPECT_EQ(computed(bound->sql), "123.45");

    // Dates may mix with date-times; other types may not.
    pairs.clear();
    pairs.emplace_back(expression("Posted"), expression("Flag"));
    EXPECT_TRUE(binder().conditional(pairs, expression("Stamp")));
    // The first value sets the type the others are measured against. The span refers to the
    // offending value's own text, here the six characters of 'none' with its quotes.
    auto mixed = binder().conditional(pairs, expression("'none'"));
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error(),
              analytics::error::CommandError(
                  "Every value must be the same type: this is text, but the first value is date", 0, 6));

    auto bad_test = binder().conditional({{expression("1"), expression("Qty")}}, std::nullopt);
    ASSERT_FALSE(bad_test);
    EXPECT_EQ(bad_test.error().message,
              "IF needs a condition (true/false), but this is number. Example: IF Amount > 1000");

    // With no pairs there is nothing to choose between, so the default is written alone, without a
    // CASE, but still cast to its own scale. With no default either there is no value at all, and
    // the error has the empty span 0 to 0.
    auto only_default = binder().conditional({}, expression("Amount"));
    ASSERT_TRUE(only_default);
    EXPECT_EQ(only_default->sql, "CAST(\"Amount\" AS DECIMAL(38, 2))");
    auto nothing = binder().conditional({}, std::nullopt);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), analytics::error::CommandError("A computed field needs a value", 0, 0));
}

// Column names may differ in case only. Amount matches the second column exactly and is text,
// while amount matches neither exactly and falls to the first, the BIGINT called AMOUNT.
TEST(BinderColumns, ExactSpellingWinsThenFirstColumnIgnoringCase) {
    const std::vector<ColumnInfo> columns = {
        {"AMOUNT", "BIGINT"}, {"Amount", "VARCHAR"}, {"COUNT1", "DOUBLE"}};
    const Variables variables = {{"COUNT1", Variable{"5", "5", Ty::Number}}};
    const Binder binder(columns, variables);
    EXPECT_EQ(binder.bind(expression("Amount"))->ty, Ty::Text);
    EXPECT_EQ(binder.bind(expression("amount"))->ty, Ty::Number);
    EXPECT_EQ(binder.bind(expression("amount"))->name, "AMOUNT");
    EXPECT_EQ(binder.bind(expression("count1"))->sql, "\"COUNT1\""); // the column wins over the variable

    // Renames go by the upper-cased stored name; a column without one keeps its quoted name.
    const analytics::binder::Renames renames = {{"AMOUNT", "p.\"AMOUNT\""}};
    // The replacement is written into the SQL as it stands, so it must already carry its own
    // quotes.
    const Binder joined(columns, variables, &renames);
    EXPECT_EQ(joined.bind(expression("amount"))->sql, "p.\"AMOUNT\"");
    EXPECT_EQ(joined.bind(expression("count1"))->sql, "\"COUNT1\"");
}

// Matching ignores case but is not a plain prefix test: BOOLEANS is refused although BOOLEAN is
// known, while TIMESTAMP_NS counts as a date-time. A name that is not recognised maps to
// Ty::Unsupported, so callers must check for that value and cannot expect an error.
TEST(BinderTypes, EngineTypeNamesMapToValueTypes) {
    struct Case {
        const char* name;
        Ty ty;
    } cases[] = {{"TIMESTAMP WITH TIME ZONE", Ty::DateTime},
                 {"TIME WITH TIME ZONE", Ty::Time},
                 {"BOOL", Ty::Unsupported},
                 {"INTERVAL", Ty::Unsupported},
                 {"DECIMAL(18,2)", Ty::Number},
                 {"BOOLEAN", Ty::Bool},
                 {"BOOLEANS", Ty::Unsupported},
                 {"varchar", Ty::Text},
                 {"TEXT", Ty::Text},
                 {"STRING", Ty::Text},
                 {"DATE", Ty::Date},
                 {"DATETIME", Ty::Unsupported},
                 {"INT", Ty::Unsupported},
                 {"UHUGEINT", Ty::Unsupported},
                 {"UBIGINT", Ty::Number},
                 {"FLOAT", Ty::Number},
                 {"", Ty::Unsupported},
                 {"UUID", Ty::Unsupported},
                 {"TIMESTAMP_NS", Ty::DateTime},
                 {"BLOB", Ty::Unsupported},
                 // Lists are neither text nor numbers, whatever their elements.
                 {"VARCHAR[]", Ty::Unsupported},
                 {"INTEGER[]", Ty::Unsupported},
                 {"DECIMAL(10,2)[]", Ty::Unsupported},
                 {"TIMESTAMP[]", Ty::Unsupported}};
    for (const auto& c : cases) {
        EXPECT_EQ(Ty::from_sql_type(c.name), c.ty) << c.name;
    }
    EXPECT_EQ(Ty(Ty::Bool).display_name(), "logical (true/false)");
    EXPECT_EQ(Ty(Ty::DateTime).display_name(), "date-time");
}

TEST(BinderSuggestion, ThresholdGrowsWithTheCandidateLength) {
    using analytics::binder::levenshtein;
    using analytics::binder::suggest;
    EXPECT_EQ(levenshtein("kitten", "sitting"), 3u);
    EXPECT_EQ(levenshtein("straße", "strasse"), 2u); // characters, not bytes
    EXPECT_EQ(levenshtein("", "abc"), 3u);
    // 12 bytes allow 3 edits, 11 bytes only 2.
    EXPECT_EQ(suggest("abcdefghiXYZ", {"abcdefghijkl"}), "abcdefghijkl");
    // The last three characters differ, which takes three edits, one more than this length allows.
    EXPECT_EQ(suggest("abcdefghXYZ", {"abcdefghijk"}), std::nullopt);
    // The nearest wins; on a tie the earlier one.
    EXPECT_EQ(suggest("amt", {"amount", "am", "at"}), "am");
    // Case is ignored when measuring, so only the missing n counts, and the candidate is returned
    // in its own spelling. Counting case would make the two names five edits apart.
    EXPECT_EQ(suggest("AMOUT", {"Amount"}), "Amount");
}

} // namespace
