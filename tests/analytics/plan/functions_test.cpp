/*
 * Checks the function calls of the command language in three ways: the value the engine computes,
 * the SQL text they are bound to, and the error given for a bad call. The fixture builds a one-row
 * table and reads its columns back, and the binder resolves field names against those columns. A
 * value case goes from text through expression() and the binder into a SELECT over that row, while
 * an error case ends at the binder. The parameterized suites derive from the same fixture, so each
 * case runs on a fresh engine.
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
using analytics::binder::Variables;
using analytics::testing::Engine;
using analytics::testing::ErrorCase;
using analytics::testing::expression;

class FunctionTest : public ::testing::Test {
  protected:
    // The row is built for edge cases. Name holds a quote and ends in a space, Blank is three
    // spaces and Missing is NULL, so trimming, length and blank tests each have something to show.
    // A second row would go unnoticed by the value tests, since scalar() reads the first one.
    void SetUp() override {
        engine.exec(
            "CREATE TABLE t (Amount DECIMAL(18,2), Name VARCHAR, Posted DATE, Stamp TIMESTAMP, Clock TIME, "
            "Flag BOOLEAN, Qty BIGINT, Rate DOUBLE, Code VARCHAR, Blank VARCHAR, Missing DOUBLE, "
            "Sunday DATE, Saturday DATE);"
            "INSERT INTO t VALUES (1234.50, 'O''Brien ', DATE '2024-01-31', TIMESTAMP '2024-01-31 "
            "08:30:00', TIME '18:30:00', true, 7, 0.25, 'B', '   ', NULL, DATE '2024-02-04', "
            "DATE '2024-02-10')");
        // This has to follow the CREATE, because the column names and types come from the engine's
        // own catalogue. Without them the binder would know no field.
        columns = engine.columns("t");
    }

    // The variables stay empty in these tests, so a bare name can resolve only to a column of t.
    // Text that does not parse is reported by expression() itself; the result returned here
    // carries binding errors.
    analytics::binder::Bound bind(const char* text) const {
        return Binder(columns, variables).bind(expression(text));
    }

    Engine engine;
    std::vector<ColumnInfo> columns;
    Variables variables;
};

struct ValueCase {
    const char* input;
    // Holds the text after a cast to VARCHAR, so the form matters: "3.0" and "3" are different
    // answers. An empty optional expects SQL NULL.
    std::optional<std::string> value;
    Ty ty;
};

// googletest finds this overload through the argument's namespace and shows the call text when a
// case fails, instead of the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << analytics::testing::printable(c.input); }

class FunctionValues : public FunctionTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(FunctionValues, EngineComputesTheDocumentedValue) {
    auto bound = bind(GetParam().input);
    ASSERT_TRUE(bound) << bound.error().to_string();
    EXPECT_EQ(bound->ty, GetParam().ty);
    // The cast lets one string comparison serve numbers, times and logical values alike. A query
    // that fails yields "<no rows>" from scalar(), not an empty optional, so a case that expects
    // NULL cannot pass because its SQL was refused.
    EXPECT_EQ(engine.scalar("SELECT CAST((" + bound->sql + ") AS VARCHAR) FROM t"), GetParam().value)
        << bound->sql;
}

// Positions count from 1: in 'a,b,c' the second comma is character 4. AT gives 0 when there is no
// such occurrence, when the sought text is empty and when the occurrence asked for is 0. A SUBSTR
// length past the end is cut short, so 100 characters from position 3 of Name give "Brien " with
// its trailing space. A width given to STRING does not pad the result.
INSTANTIATE_TEST_SUITE_P(
    Text, FunctionValues,
    ::testing::Values(
        ValueCase{"AT(2, ',', 'a,b,c')", "4", Ty::Number}, ValueCase{"AT(3, ',', 'a,b,c')", "0", Ty::Number},
        ValueCase{"AT(1, '', 'abc')", "0", Ty::Number}, ValueCase{"AT(0, 'a', 'abc')", "0", Ty::Number},
        ValueCase{"AT(1, 'bc', 'abcbc')", "2", Ty::Number}, ValueCase{"ALLTRIM('  x  ')", "x", Ty::Text},
        ValueCase{"TRIM(Name)", "O'Brien", Ty::Text}, ValueCase{"LTRIM('  x ')", "x ", Ty::Text},
        ValueCase{"UPPER(Name)", "O'BRIEN ", Ty::Text}, ValueCase{"lower('AbC')", "abc", Ty::Text},
        ValueCase{"LENGTH(Name)", "8", Ty::Number}, ValueCase{"SUBSTR(Name, 2, 3)", "'Br", Ty::Text},
        ValueCase{"Substring(Name, 3, 100)", "Brien ", Ty::Text},
        ValueCase{"INCLUDE('abc123', '0123456789')", "123", Ty::Text},
        ValueCase{"FIND('BRIEN', Name)", "true", Ty::Bool},
        ValueCase{"find('1234.5', Amount)", "true", Ty::Bool},
        ValueCase{"Find('x', Posted)", "false", Ty::Bool}, ValueCase{"STRING(Qty)", "7", Ty::Text},
        ValueCase{"STRING(Qty, 10)", "7", Ty::Text}, ValueCase{"ISBLANK(Blank)", "true", Ty::Bool},
        ValueCase{"ISBLANK(Missing)", "true", Ty::Bool}, ValueCase{"ISBLANK(Posted)", "false", Ty::Bool},
        ValueCase{"MATCH(Code, 'A', 'B')", "true", Ty::Bool},
        ValueCase{"MATCH(Code, 'A')", "false", Ty::Bool}));

// The expected text also pins the SQL type. ABS keeps the two decimals of Amount, while MAXIMUM of
// a BIGINT and a DOUBLE gives "7.0". Rate * 10 is 2.5, which rounds up to 3.0. Unreadable text and
// a zero divisor give NULL rather than a failed query. Text compares by character code, so 'B' is
// below 'b'.
INSTANTIATE_TEST_SUITE_P(Numbers, FunctionValues,
                         ::testing::Values(ValueCase{"VALUE(' 1,234.50 ')", "1234.5", Ty::Number},
                                           ValueCase{"VALUE('abc')", std::nullopt, Ty::Number},
                                           ValueCase{"VALUE('1,234.567', 2)", "1234.57", Ty::Number},
                                           ValueCase{"MOD(7, 0)", std::nullopt, Ty::Number},
                                           ValueCase{"MOD(7, 3)", "1", Ty::Number},
                                           ValueCase{"ABS(-Amount)", "1234.50", Ty::Number},
                                           ValueCase{"DEC(2.345, 2)", "2.35", Ty::Number},
                                           ValueCase{"ROUND(Rate * 10)", "3.0", Ty::Number},
                                           ValueCase{"MAXIMUM(Qty, Rate)", "7.0", Ty::Number},
                                           ValueCase{"MINIMUM('b', Code)", "B", Ty::Text},
                                           ValueCase{"BETWEEN(Qty, 1, 10)", "true", Ty::Bool},
                                           ValueCase{"BETWEEN(Name, 'A', 'N')", "false", Ty::Bool}));

// DOW runs from 1 for Sunday to 7 for Saturday. A number given to CTOT is a fraction of a day with
// whole days dropped: 0.75 is 18 hours, and 2.5 leaves 0.5, which is 12:00. MATCH on Stamp holds
// despite its 08:30 because the values listed are plain dates.
INSTANTIATE_TEST_SUITE_P(
    DatesAndTimes, FunctionValues,
    ::testing::Values(
        ValueCase{"DOW(Sunday)", "1", Ty::Number}, ValueCase{"DOW(Saturday)", "7", Ty::Number},
        ValueCase{"YEAR(Posted)", "2024", Ty::Number}, ValueCase{"MONTH(Stamp)", "1", Ty::Number},
        ValueCase{"DAY(Posted)", "31", Ty::Number}, ValueCase{"HOUR(Stamp)", "8", Ty::Number},
        ValueCase{"MINUTE(Clock)", "30", Ty::Number}, ValueCase{"SECOND(Stamp)", "0", Ty::Number},
        ValueCase{"CTOT(0.75)", "18:00:00", Ty::Time}, ValueCase{"CTOT(2.5)", "12:00:00", Ty::Time},
        ValueCase{"CTOT('06:30 PM')", "18:30:00", Ty::Time},
        ValueCase{"CTOT(' 7:05 am')", "07:05:00", Ty::Time},
        ValueCase{"CTOT('23:59:58')", "23:59:58", Ty::Time},
        ValueCase{"CTOT('noon')", std::nullopt, Ty::Time}, ValueCase{"CTOT(Stamp)", "08:30:00", Ty::Time},
        ValueCase{"CTOT(Clock)", "18:30:00", Ty::Time},
        ValueCase{"MATCH(Stamp, `20240131`, `20240201`)", "true", Ty::Bool},
        ValueCase{"BETWEEN(Posted, `20240101`, `20240201 0000`)", "true", Ty::Bool},
        ValueCase{"MAXIMUM(Posted, Stamp) > `20240130`", "true", Ty::Bool}));

TEST_F(FunctionTest, WritesTheDocumentedSql) {
    EXPECT_EQ(bind("MATCH(Code, 'A', 'B')")->sql, "(\"Code\" IN ('A', 'B'))");
    // With plain dates in the list, the date-time is cut to its day, so 08:30 on 31 January
    // matches. The next case lists a date-time as well, and there the cast is absent so that the
    // time of day still counts.
    EXPECT_EQ(bind("MATCH(Stamp, `20240131`)")->sql, "(CAST(\"Stamp\" AS DATE) IN (DATE '2024-01-31'))");
    EXPECT_EQ(bind("MATCH(Stamp, Stamp, `20240131`)")->sql, "(\"Stamp\" IN (\"Stamp\", DATE '2024-01-31'))");
    // Both sides are lowered to make the search ignore case, and the cast lets the same SQL serve
    // number and date fields.
    EXPECT_EQ(bind("find('x', Name)")->sql, "contains(lower(CAST(\"Name\" AS VARCHAR)), lower('x'))");
    EXPECT_EQ(bind("MAXIMUM(Posted, Stamp)")->ty, Ty::Date);
    EXPECT_EQ(bind("MINIMUM(Stamp, Posted)")->sql, "least(\"Stamp\", \"Posted\")");
    EXPECT_EQ(bind("VALUE(Name, 2)")->sql,
              "round(TRY_CAST(replace(trim(\"Name\"), ',', '') AS DOUBLE), CAST(2 AS INTEGER))");
    EXPECT_EQ(bind("YEAR(Posted)")->sql, "year(\"Posted\")");
    EXPECT_EQ(bind("TRIM(Name)")->sql, "rtrim(\"Name\")");
    const auto call = bind("ABS(Qty)");
    // The span is half-open: ABS(Qty) has eight characters, so it runs from 0 to 8.
    EXPECT_EQ(call->span, (analytics::dsl::Span{0, 8}));
    EXPECT_EQ(call->name, std::nullopt);
}

class FunctionErrors : public FunctionTest, public ::testing::WithParamInterface<ErrorCase> {};

// The expected error is built from message, start and end, so a right message at the wrong place
// fails too.
TEST_P(FunctionErrors, NamesTheFaultAndMarksItsPlace) {
    auto bound = bind(GetParam().input);
    ASSERT_FALSE(bound) << bound->sql;
    EXPECT_EQ(bound.error(), GetParam().error());
}

// Places are half-open offsets into the input. A wrong argument count marks the whole call, as 0
// to 8 for SUBSTR(), while a wrong type marks the argument, as 7 to 13 for Amount. Messages give
// the function name in capitals however it was typed.
INSTANTIATE_TEST_SUITE_P(
    Calls, FunctionErrors,
    ::testing::Values(
        ErrorCase{"Qty + FINDE('x', Name)",
                  "Unknown function FINDE(). Available: AT, ABS, ALLTRIM, BETWEEN, CTOT, DAY, DEC, DOW, "
                  "FIND, HOUR, "
                  "INCLUDE, ISBLANK, LENGTH, LOWER, LTRIM, MATCH, MAXIMUM, MINIMUM, MINUTE, MOD, MONTH, "
                  "ROUND, SECOND, "
                  "STRING, SUBSTR, TRIM, UPPER, VALUE, YEAR",
                  6, 22},
        ErrorCase{"SUBSTR()", "SUBSTR() takes 3 argument(s), got 0", 0, 8},
        ErrorCase{"string(1, 2, 3)", "STRING() takes 1\u20132 argument(s), got 3", 0, 15},
        ErrorCase{"MATCH(Code)", "MATCH() takes 2 or more argument(s), got 1", 0, 11},
        ErrorCase{"SUBSTR(Amount, 1, 2)", "SUBSTR() argument 1 must be text, not number", 7, 13},
        ErrorCase{"SUBSTR(Name, '1', 2)", "SUBSTR() argument 2 must be number, not text", 13, 16},
        ErrorCase{"MAXIMUM(1, 'a')", "MAXIMUM() needs two values of the same type", 0, 15},
        ErrorCase{"MAXIMUM(TRUE, FALSE)",
                  "MAXIMUM() argument 1 must be number or date or date-time or time or text, not logical "
                  "(true/false)",
                  8, 12},
        ErrorCase{"MATCH(Code, 'A', 1)", "MATCH() values must be text like the first argument", 17, 18},
        ErrorCase{"BETWEEN(Qty, 1, 'x')", "BETWEEN() bounds must be number like the value", 16, 19},
        ErrorCase{"CTOT(Posted)", "CTOT() argument 1 must be text or number or date-time or time, not date",
                  5, 11},
        ErrorCase{"DAY(Clock)", "DAY() argument 1 must be date or date-time, not time", 4, 9},
        ErrorCase{"HOUR(Posted)", "HOUR() argument 1 must be date-time or time, not date", 5, 11},
        ErrorCase{"VALUE(Qty)", "VALUE() argument 1 must be text, not number", 6, 9},
        // An argument's own error is reported before the function is looked at.
        ErrorCase{"NOPE(nosuch)",
                  "Unknown field or variable 'nosuch' (field names with spaces go in brackets: [Txn Date])",
                  5, 11}));

} // namespace
