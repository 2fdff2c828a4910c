/*
 * Checks the summary commands' parsers against tables of command texts. Each row's text is split
 * into tokens and given to parse_next; a parsed command is turned into text by describe_command
 * and compared together with the token position where reading stopped, while a refused one is
 * parsed again by parse to obtain the error with its place. All the tables feed one test body, one
 * table for each command. Clauses that the description leaves out can be seen only through the
 * cursor, so both values matter in a row for a valid command.
 */
#include <gtest/gtest.h>

#include <string>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/summary_describe.hpp"

namespace {

using analytics::commands::parse;
using analytics::commands::parse_next;
using analytics::commands::TokenStream;
using analytics::testing::describe_command;
using analytics::testing::printable;

// One row of a table. Places are offsets into the input with the end exclusive: in "AGE dt" the
// word dt is 4..6, and an empty range such as 6..6 after "AGE ON" means the end of the text. Token
// numbers inside messages count from zero, so dt is token #1 there, whereas the cursor is the
// number of tokens read.
struct Case {
    const char* input;
    // The parsed record, or the placed error as "{message} (at {start}..{end})".
    const char* outcome;
    // Where the command ended, in tokens; only for records.
    std::size_t cursor = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It makes a failing row show its command text instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << printable(c.input); }

// Holds no state; it only gives the test body GetParam and the tables a common suite to
// instantiate.
class SummaryParsers : public ::testing::TestWithParam<Case> {};

TEST_P(SummaryParsers, ReadTheCommandOrFailAtItsPlace) {
    const auto& c = GetParam();
    auto tokens = TokenStream::from_source(c.input);
    // Fatal, because the stream is dereferenced in the next step.
    ASSERT_TRUE(tokens);
    // Reads one command and moves this same stream forward, which is why the position can be taken
    // from it afterwards.
    auto command = parse_next(*tokens);
    if (!command) {
        // The expected text includes the place in the source, so it is compared with the error of
        // parse, which gets the whole input. The error of parse_next itself is not compared.
        auto placed = parse(c.input);
        // Must be fatal: error() may be read only when there is no command.
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().to_string(), c.outcome);
        return;
    }
    // A row that expects an error but parses after all fails here, since its description differs
    // from the error text.
    EXPECT_EQ(describe_command(*command), c.outcome);
    // A cursor below the number of tokens shows that the command ended early and left words for
    // whatever follows. For "AGE ON dt CLASSIFY ON x" it is 3 of 6.
    EXPECT_EQ(tokens->position(), c.cursor);
}

// Two-digit years split between 49 and 50: 491231 is 2049-12-31, 500101 is 1950-01-01. A repeated
// CUTOFF or TO replaces the earlier one, while a second INTERVAL is refused. SUPPRESS, EXACT, EOF,
// OPEN and INTERVALS 3 are read but not described, so only the cursor of 24 shows that they were
// taken. A bad date is reported behind itself: 20240230 stands at 17..25, the error at the
// following IF, 26..28. STATISTICS is refused when SUBTOTAL comes after it, so the order of these
// two clauses matters.
INSTANTIATE_TEST_SUITE_P(
    Age, SummaryParsers,
    ::testing::Values(
        Case{"AGE ON InvDate CUTOFF 20240131 INTERVAL 30,60,90",
             "field=InvDate cutoff=2024-01-31 interval=[30,60,90]", 7},
        Case{"age on [Invoice Date] cutoff '240131'", "field=Invoice Date cutoff=2024-01-31", 5},
        Case{"AGE ON dt CUTOFF 240131 CUTOFF 500101", "field=dt cutoff=1950-01-01", 7},
        Case{"AGE ON dt CUTOFF 491231", "field=dt cutoff=2049-12-31", 5},
        Case{"AGE ON dt CUTOFF 010203", "field=dt cutoff=2001-02-03", 5},
        Case{"AGE ON dt CUTOFF 20240229", "field=dt cutoff=2024-02-29", 5},
        Case{"AGE ON dt SUBTOTAL Amount Qty KEY Region STATISTICS IF Amount > 0 FIRST 10 APPEND SUPPRESS "
             "EXACT EOF OPEN INTERVALS 3 TO 'r.csv'",
             "field=dt key=Region subtotal=[Amount,Qty] ops=[If (Amount > 0),First 10] to=File(r.csv) "
             "append statistics",
             24},
        Case{"AGE ON dt TO 'a.csv' TO PRINT", "field=dt to=Print", 7},
        // A word that is no clause of AGE ends it.
        Case{"AGE ON dt CLASSIFY ON x", "field=dt", 3},
        Case{"AGE dt", "Unexpected `On` at token #1, #Expect ON and a field  (at 4..6)"},
        Case{"AGE ON", "AGE needs a name or a quoted text after ON (at 6..6)"},
        Case{"AGE ON dt TO Results", "Cannot send age output to a table select other places (at 20..20)"},
        Case{"AGE ON dt TO 'out.xlsx' IF x",
             "Cannot send age output to a table select other places (at 24..26)"},
        Case{"AGE ON dt CUTOFF 2024013",
             "CUTOFF value in AGE is invalid either YYMMDD or YYYYMMDD (at 24..24)"},
        Case{"AGE ON dt CUTOFF 24-01-31",
             "CUTOFF value in AGE is invalid either YYMMDD or YYYYMMDD (at 19..20)"},
        Case{"AGE ON dt CUTOFF 'Jan 31'",
             "CUTOFF value in AGE is invalid either YYMMDD or YYYYMMDD (at 25..25)"},
        Case{"AGE ON dt CUTOFF 20240230 IF x", "Invalid date: 20240230 (at 26..28)"},
        Case{"AGE ON dt CUTOFF '240230'", "Invalid date: 240230 (at 25..25)"},
        Case{"AGE ON dt CUTOFF 20231301", "Invalid date: 20231301 (at 25..25)"},
        Case{"AGE ON dt LOCAL",
             "Unexpected `Local` at token #3, #Expect LOCAL only after TO and a table name  (at 10..15)"},
        Case{"AGE ON dt TO SCREEN LOCAL",
             "Unexpected `Local` at token #5, #Expect LOCAL only after TO and a table name  (at 20..25)"},
        Case{"AGE ON dt STATISTICS SUBTOTAL a",
             "Unexpected `STATISTICS` at token #4, #Statists need sub total to function  (at 21..29)"},
        Case{"AGE ON dt INTERVAL 30 INTERVAL 60",
             "Unexpected `Interval` at token #5, #Expect INTERVAL only once  (at 22..30)"},
        Case{"AGE ON dt FIRST 5 NEXT 5",
             "Unexpected `Next` at token #5, #Expect FIRST or NEXT only once  (at 18..22)"}));

// ON may be left out, which gives a cursor of 2 instead of 3. A second LEADING replaces the first,
// but a second BOUNDS, HEADER or FOOTER ends the command: HEADER 'a' HEADER 'b' stops at 5 of 7
// tokens. HEADER, FOOTER and LOCAL are consumed without appearing in the description. LEADING
// takes whole numbers from 1 to 6; 0, 7 and 2.5 are read as numbers first, so the error stands at
// the next token or the end, whereas the word x is refused at its own place, 26..27.
INSTANTIATE_TEST_SUITE_P(
    Benford, SummaryParsers,
    ::testing::Values(
        Case{"BENFORD ON Amount", "field=Amount leading=1", 3},
        Case{"benford Amount", "field=Amount leading=1", 2},
        Case{"BENFORD ON 'Net Amt' LEADING 3 LEADING 2 BOUNDS HEADER 'h' FOOTER f IF Amount > 0 WHILE x "
             "NEXT 5 TO t LOCAL APPEND OPEN",
             "field=Net Amt leading=2 bounds next=5 if=(Amount > 0) while=x to=Table(t) append open", 25},
        Case{"BENFORD ON Amount BOUNDS BOUNDS", "field=Amount leading=1 bounds", 4},
        Case{"BENFORD ON Amount HEADER 'a' HEADER 'b'", "field=Amount leading=1", 5},
        Case{"BENFORD ON Amount FOOTER 'a' FOOTER 'b'", "field=Amount leading=1", 5},
        Case{"BENFORD ON Amount SUBTOTAL x", "field=Amount leading=1", 3},
        Case{"BENFORD ON Amount LEADING 7",
             "Unexpected `None` at token #5, #BENFORD: LEADING must be a whole number from 1 to 6  (at "
             "27..27)"},
        Case{"BENFORD ON Amount LEADING 0 BOUNDS",
             "Unexpected `Some(Bounds)` at token #5, #BENFORD: LEADING must be a whole number from 1 to 6 "
             " (at 28..34)"},
        Case{"BENFORD ON Amount LEADING 2.5 IF x",
             "Unexpected `Some(If)` at token #5, #BENFORD: LEADING must be a whole number from 1 to 6  (at "
             "30..32)"},
        Case{"BENFORD ON Amount LEADING x", "Unexpected `NUMBER` at token #4, #Expect a number  (at 26..27)"},
        Case{"BENFORD ON", "BENFORD needs a name or a quoted text after ON (at 10..10)"},
        Case{"BENFORD ON Amount HEADER", "BENFORD needs a name or a quoted text after HEADER (at 24..24)"},
        Case{"BENFORD ON Amount LOCAL",
             "Unexpected `Local` at token #3, #Expect LOCAL only after TO and a table name  (at 18..23)"},
        Case{"BENFORD ON Amount FIRST 5 NEXT 2",
             "Unexpected `Next` at token #5, #Expect FIRST or NEXT only once  (at 26..30)"}));

// ON is required here. An alias is read and dropped: Vendor AS V gives the key Vendor, with both
// extra tokens counted in the cursor of 7. Repeats differ by clause: a second MODMEDQ or OTHER
// ends the command and the first stays, but a second SUBTOTAL or PRESORT is refused. MODMEDQ and
// STDEV need SUBTOTAL, and its absence is reported at the end of the text, after the later clauses
// have been read: with STDEV IF x the place is 30..30. CPERCENT stands without SUBTOTAL. A clause
// word such as SUBTOTAL is not accepted as a key.
INSTANTIATE_TEST_SUITE_P(
    Summarize, SummaryParsers,
    ::testing::Values(
        Case{"SUMMARIZE ON Vendor AS V SUBTOTAL Amount", "keys=[Vendor] subtotal=[Amount]", 7},
        Case{"summarise ON Vendor, Lower(Name), 'Cost Centre' SUBTOTAL Amount, Amount*2 AS a STATISTICS "
             "MODMEDQ STDEV CPERCENT OTHER ALL PRESORT IF Amount > 0 FIRST 5 TO t LOCAL APPEND OPEN",
             "keys=[Vendor,Lower(Name),Cost Centre] subtotal=[Amount,Amount*2] other=ALL to=Table(t) "
             "if=(Amount > 0) first=5 local presort append open statistics modmedq stdev cpercent",
             36},
        Case{"SUMMARIZE ON Vendor SUBTOTAL ALL OTHER Name, [Due Date]",
             "keys=[Vendor] subtotal=ALL other=[Name,Due Date]", 9},
        Case{"SUMMARIZE ON Vendor CPERCENT", "keys=[Vendor] cpercent", 4},
        Case{"SUMMARIZE ON Vendor SUBTOTAL Amount MODMEDQ MODMEDQ", "keys=[Vendor] subtotal=[Amount] modmedq",
             6},
        Case{"SUMMARIZE ON Vendor OTHER a OTHER b", "keys=[Vendor] other=[a]", 5},
        Case{"SUMMARIZE ON Vendor KEY x", "keys=[Vendor]", 3},
        Case{"SUMMARIZE Vendor", "Unexpected `On` at token #1, #Expect ON and a field  (at 10..16)"},
        Case{"SUMMARIZE ON SUBTOTAL Amount", "expected a field or table name (at 13..21)"},
        Case{"SUMMARIZE ON Vendor STATISTICS SUBTOTAL Amount",
             "Unexpected `STATISTICS` at token #4, #Statists need sub total to function  (at 31..39)"},
        Case{"SUMMARIZE ON Vendor MODMEDQ", "Only use statistics when sub total is set (at 27..27)"},
        Case{"SUMMARIZE ON Vendor STDEV IF x", "Only use statistics when sub total is set (at 30..30)"},
        Case{"SUMMARIZE ON Vendor SUBTOTAL a SUBTOTAL b",
             "Unexpected `SubTotal` at token #5, #Expect SUBTOTAL only once  (at 31..39)"},
        Case{"SUMMARIZE ON Vendor SUBTOTAL IF x", "expected a field or table name (at 29..31)"},
        Case{"SUMMARIZE ON Vendor OTHER", "expected a field or table name (at 25..25)"},
        Case{"SUMMARIZE ON Vendor PRESORT PRESORT",
             "Unexpected `Presort` at token #4, #Expect PRESORT only once  (at 28..35)"}));

// Without NUMBER the count is 5. ALL leaves the field list unset, with or without ON before it.
// Fields are not merged, so Amount and amount both stay in the list. A second STD or NUMBER ends
// the command and the first value holds: NUMBER 2 NUMBER 3 gives 2 with a cursor of 5. A second TO
// is refused, unlike in AGE. OPEN is no clause of this command and ends it at 3. NUMBER 0 and
// NUMBER 2.5 share the message of FIRST and NEXT, placed behind the number, so changing that
// wording affects these rows too.
INSTANTIATE_TEST_SUITE_P(
    Statistics, SummaryParsers,
    ::testing::Values(
        Case{"STATISTICS ON Amount", "fields=[Amount] number=5", 3},
        Case{"STATISTICS ALL", "fields=ALL number=5", 2}, Case{"statistics on all", "fields=ALL number=5", 3},
        Case{"STATISTICS Amount, amount AS x, Qty*2 VAR NULL_COUNT DISTINCTCOUNT STD MODMEDQ NUMBERS 2 IF "
             "Qty > 0 NEXT 3 TO 's.json' APPEND",
             "fields=[Amount,amount,Qty*2] number=2 next=3 to=File(s.json) if=(Qty > 0) std modmedq "
             "null_count distinct_count variance append",
             26},
        Case{"STATISTICS ON Amount NUMBER 1000", "fields=[Amount] number=1000", 5},
        Case{"STATISTICS ON Amount STD STD", "fields=[Amount] number=5 std", 4},
        Case{"STATISTICS ON Amount NUMBER 2 NUMBER 3", "fields=[Amount] number=2", 5},
        Case{"STATISTICS ON Amount OPEN", "fields=[Amount] number=5", 3},
        Case{"STATISTICS ON Amount STATISTICS ON x", "fields=[Amount] number=5", 3},
        Case{"STATISTICS ON Amount NUMBER 0", "FIRST/NEXT needs a positive whole number (at 29..29)"},
        Case{"STATISTICS ON Amount NUMBER 2.5 STD", "FIRST/NEXT needs a positive whole number (at 32..35)"},
        Case{"STATISTICS ON Amount NUMBER x",
             "Unexpected `NUMBER` at token #4, #Expect a number  (at 28..29)"},
        Case{"STATISTICS ON", "expected a field or table name (at 13..13)"},
        Case{"STATISTICS ON Amount TO 'a.csv' TO 'b.csv'",
             "Unexpected `To` at token #5, #Expect TO only once  (at 32..34)"}));

// A quoted target without an extension is a table, so TO 'c' LOCAL is accepted, while 'x.csv' is a
// file and LOCAL after it is refused. The minus sign is a token of its own: INTERVALS -1 fails on
// the sign at 29..30, but 0 and 2.5 are read first and refused behind the number. SUPPRESS needs
// INTERVALS, which may come earlier or later, so that is checked at the end of the text, 27..27.
// Repeating INTERVALS, SUBTOTAL, KEY or SUPPRESS is refused at the second word, INTERVALS with a
// message of its own.
INSTANTIATE_TEST_SUITE_P(
    Classify, SummaryParsers,
    ::testing::Values(
        Case{"CLASSIFY ON Region", "subject=Region", 3},
        Case{"classify Lower(Name) INTERVALS 2 SUPPRESS SUBTOTAL Amount, Qty*2 STATISTICS KEY Upper(Region) "
             "IF "
             "Amount > 0 WHILE x FIRST 5 TO 'c' LOCAL OPEN APPEND",
             "subject=Lower(Name) intervals=2 first=5 to=Table(c) key=Upper(Region) subtotal=[Amount,Qty*2] "
             "if=(Amount > 0) while=x suppress local open append statistics",
             33},
        Case{"CLASSIFY ON 'Cost Centre' SUBTOTAL ALL", "subject=Cost Centre subtotal=ALL", 5},
        // Any other word ends the command.
        Case{"CLASSIFY ON Region PRESORT", "subject=Region", 3},
        Case{"CLASSIFY ON Region INTERVALS 2 INTERVALS 3", "Repeated INTERVALS (at 31..40)"},
        Case{"CLASSIFY ON Region INTERVALS 0", "FIRST/NEXT needs a positive whole number (at 30..30)"},
        Case{"CLASSIFY ON Region INTERVALS 2.5 IF x", "FIRST/NEXT needs a positive whole number (at 33..35)"},
        Case{"CLASSIFY ON Region INTERVALS -1",
             "Unexpected `NUMBER` at token #4, #Expect a number  (at 29..30)"},
        Case{"CLASSIFY ON Region SUPPRESS", "You need to to put intervals to use suppress (at 27..27)"},
        Case{"CLASSIFY ON Region SUBTOTAL IF x", "expected a field or table name (at 28..30)"},
        Case{"CLASSIFY ON Region SUBTOTAL", "expected a field or table name (at 27..27)"},
        Case{"CLASSIFY ON Region STATISTICS SUBTOTAL x",
             "Unexpected `STATISTICS` at token #4, #Statists need sub total to function  (at 30..38)"},
        Case{"CLASSIFY ON Region SUBTOTAL a SUBTOTAL b",
             "Unexpected `SubTotal` at token #5, #Expect SUBTOTAL only once  (at 30..38)"},
        Case{"CLASSIFY ON Region KEY a KEY b",
             "Unexpected `Key` at token #5, #Expect KEY only once  (at 25..28)"},
        Case{"CLASSIFY ON Region SUPPRESS SUPPRESS",
             "Unexpected `Suppress` at token #4, #Expect SUPPRESS only once  (at 28..36)"},
        Case{"CLASSIFY ON Region LOCAL",
             "Unexpected `Local` at token #3, #Expect LOCAL only after TO and a table name  (at 19..24)"},
        Case{"CLASSIFY ON Region TO 'x.csv' LOCAL",
             "Unexpected `Local` at token #5, #Expect LOCAL only after TO and a table name  (at 30..35)"},
        Case{"CLASSIFY ON Region FIRST 5 NEXT 5",
             "Unexpected `Next` at token #5, #Expect FIRST or NEXT only once  (at 27..31)"},
        Case{"CLASSIFY ON Region TO",
             "CLASSIFY needs a table name, a file name or SCREEN after TO (at 21..21)"}));

// FREE wins over INTERVALS in either order, and without FREE both MINIMUM and MAXIMUM are needed,
// which is reported at the end of the text. A later INTERVALS replaces an earlier one, but a
// second MINIMUM ends the command and the first holds. The limit of 100000 is itself allowed. A
// list written without spaces is one token, so FREE 0,100,500,1000 has a cursor of 5; with spaces
// and signs, -50, 0, 50 is six tokens and the cursor is 10. Boundaries may also be parted by a
// space alone, and a sign may stand apart from its number.
INSTANTIATE_TEST_SUITE_P(
    Stratify, SummaryParsers,
    ::testing::Values(
        Case{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 1000 INTERVALS 4 SUBTOTAL Qty",
             "subject=Amount minimum=0 maximum=1000 intervals=4 subtotal=[Qty]", 11},
        Case{"STRATIFY Amount MINIMUM 0 MAXIMUM 10", "subject=Amount minimum=0 maximum=10", 6},
        Case{"STRATIFY ON Amount FREE 0,100,500,1000", "subject=Amount free=[0,100,500,1000]", 5},
        Case{"STRATIFY ON Amount FREE -50, 0, 50", "subject=Amount free=[-50,0,50]", 10},
        Case{"STRATIFY ON Amount FREE 1.5 2, -3 IF x", "subject=Amount free=[1.5,2,-3] if=x", 11},
        Case{"STRATIFY ON Amount MINIMUM -10 MAXIMUM - 5.5", "subject=Amount minimum=-10 maximum=-5.5", 9},
        Case{"STRATIFY ON Amount MINIMUM 1 MAXIMUM 5 MINIMUM 2", "subject=Amount minimum=1 maximum=5", 7},
        Case{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 1 INTERVALS 100000",
             "subject=Amount minimum=0 maximum=1 intervals=100000", 9},
        Case{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 9 INTERVALS 3 INTERVALS 7",
             "subject=Amount minimum=0 maximum=9 intervals=7", 11},
        Case{"STRATIFY ON Amount FREE 1,2,3 INTERVALS 7", "subject=Amount free=[1,2,3]", 7},
        Case{"STRATIFY ON Amount INTERVALS 7 FREE 1,2,3", "subject=Amount free=[1,2,3]", 7},
        Case{
            "STRATIFY ON Amount FREE 1,2 SUPPRESS KEY Region SUBTOTAL ALL STATISTICS NEXT 2 TO t LOCAL "
            "APPEND "
            "OPEN",
            "subject=Amount free=[1,2] next=2 to=Table(t) key=Region subtotal=ALL suppress local append open "
            "statistics",
            18},
        Case{"STRATIFY ON Amount INTERVALS 5",
             "STRATIFY requires MINIMUM and MAXIMUM unless FREE is used (at 30..30)"},
        Case{"STRATIFY ON Amount MINIMUM 0 INTERVALS 5",
             "STRATIFY requires MINIMUM and MAXIMUM unless FREE is used (at 40..40)"},
        Case{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 1 INTERVALS 100001",
             "INTERVALS cannot exceed 100000 (at 55..55)"},
        Case{"STRATIFY ON Amount MINIMUM 0 MAXIMUM 1 INTERVALS 0",
             "FIRST/NEXT needs a positive whole number (at 50..50)"},
        Case{"STRATIFY ON Amount FREE SUBTOTAL x", "FREE requires boundaries (at 24..32)"},
        Case{"STRATIFY ON Amount FREE 1,2,", "STRATIFY needs a number (at 28..28)"},
        Case{"STRATIFY ON Amount FREE 1 - IF x",
             "Unexpected `NUMBER` at token #6, #Expect a number  (at 28..30)"},
        Case{"STRATIFY ON Amount MINIMUM x",
             "Unexpected `NUMBER` at token #4, #Expect a number  (at 27..28)"},
        Case{"STRATIFY ON Amount FREE 1,2 KEY a KEY b",
             "Unexpected `Key` at token #7, #Expect KEY only once  (at 34..37)"}));

// These rows read "to=Screen" when no destination is written, because the description fills it in.
// Scope clauses appear in written order as ops, as they do for AGE. COLUMNS is required after the
// rows, and being a clause word it cannot serve as a row field itself. Row fields are parted by
// commas and an alias is dropped, while the fields of SUBTOTAL may follow each other without
// commas. The row with CLASSIFY stops at 5, leaving the next command unread.
INSTANTIATE_TEST_SUITE_P(
    CrossTab, SummaryParsers,
    ::testing::Values(
        Case{"CROSSTAB ON Region COLUMNS [Year] COUNT", "rows=[Region] column=Year count to=Screen", 6},
        Case{"CROSS_TAB Region, Product COLUMNS FY SUBTOTAL Amount Qty COUNT",
             "rows=[Region,Product] column=FY count subtotal=[Amount,Qty] to=Screen", 10},
        Case{"CROSSTAB Region AS R COLUMNS FY IF a > 1 FIRST 3 TO 't' LOCAL APPEND OPEN",
             "rows=[Region] column=FY ops=[If (a > 1),First 3] to=Table(t) local append open", 17},
        Case{"CROSSTAB Region COLUMNS FY COUNT CLASSIFY ON Region", "rows=[Region] column=FY count to=Screen",
             5},
        Case{"CROSSTAB Region COUNT",
             "Unexpected `Columns` at token #2, #Expect COLUMNS and a field  (at 16..21)"},
        Case{"CROSSTAB COLUMNS FY COUNT", "expected a field or table name (at 9..16)"},
        Case{"CROSSTAB Region COLUMNS FY COUNT COUNT",
             "Unexpected `Count` at token #5, #Expect COUNT only once  (at 33..38)"},
        Case{"CROSSTAB Region COLUMNS FY SUBTOTAL 5",
             "Unexpected `VALUE` at token #5, #Provide at least one text field or use SUBTOTAL ALL  (at "
             "36..37)"}));

// ROWS, VALUES and ON may come in different orders. The field after ON fills in each function
// written without one: SUM, COUNT ON Amount gives SUM(Amount),COUNT(Amount). COUNT may stay
// without a field, SUM may not; as ON could still follow, that is reported only at the end,
// 28..28. An alias of a row is dropped, but a value keeps its label. Foreign words are refused:
// CLASSIFY, which ends an AGE or CROSSTAB, is an error here, and so is LOCAL even after a table.
// Repeating NOSUBTOTALS is harmless, while a second ROWS or ON is refused.
INSTANTIATE_TEST_SUITE_P(
    Pivot, SummaryParsers,
    ::testing::Values(
        Case{"PIVOT ROWS Region VALUES SUM(Amount)", "rows=[Region] values=[SUM(Amount)]", 8},
        // The interface's form, labels and texts in double quotes.
        Case{"PIVOT ROWS Region, [Cost Centre] COLUMNS [Year] VALUES SUM(Amount) AS \"Total amount\", "
             "COUNT(Amount) NOSUBTOTALS NOGRANDTOTAL IF Region = \"North\"",
             "rows=[Region,Cost Centre] columns=[Year] values=[SUM(Amount) AS Total amount,COUNT(Amount)] "
             "nosubtotals nograndtotal if=(Region = 'North')",
             25},
        Case{"PIVOT ROWS Region VALUES COUNT", "rows=[Region] values=[COUNT()]", 5},
        Case{"PIVOT ROWS Region VALUES SUM, COUNT ON Amount",
             "rows=[Region] values=[SUM(Amount),COUNT(Amount)]", 9},
        Case{"PIVOT ON Amount VALUES AVG ROWS Region", "rows=[Region] values=[AVG(Amount)]", 7},
        Case{"PIVOT ROWS Region VALUES average(Amount), maximum(Amount), Min(Amount * 2 ) AS Low",
             "rows=[Region] values=[AVG(Amount),MAX(Amount),MIN(Amount * 2) AS Low]", 22},
        Case{"PIVOT ROWS Region VALUES SUM('Amount') AS lbl", "rows=[Region] values=[SUM(Amount) AS lbl]",
             10},
        Case{"PIVOT ROWS Region AS R VALUES SUM([Net Amt]) NOSUBTOTALS NOSUBTOTALS NOGRANDTOTALS FIRST 10 TO "
             "'p.csv' APPEND OPEN",
             "rows=[Region] values=[SUM(Net Amt)] nosubtotals nograndtotal first=10 to=File(p.csv) append "
             "open",
             19},
        Case{
            "PIVOT ROWS Region VALUES SUM",
            "Unexpected `None` at token #5, #VALUES SUM needs a field: write SUM(field) or add ON field  (at "
            "28..28)"},
        Case{
            "PIVOT ROWS Region VALUES MEDIAN(Amount)",
            "Unexpected `None` at token #8, #VALUES takes SUM, COUNT, AVG, MIN or MAX, e.g. SUM(Amount)  (at "
            "39..39)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount, Tax) NOSUBTOTALS",
             "Unexpected `Some(NoSubtotals)` at token #10, #VALUES takes SUM, COUNT, AVG, MIN or MAX, e.g. "
             "SUM(Amount)  (at 42..53)"},
        Case{
            "PIVOT ROWS Region VALUES Amount + 1",
            "Unexpected `None` at token #7, #VALUES takes SUM, COUNT, AVG, MIN or MAX, e.g. SUM(Amount)  (at "
            "35..35)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount) AS",
             "PIVOT needs a name or a quoted text after AS (at 39..39)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount) AS COUNT",
             "Unexpected `TEXT` at token #9, #Expect a name or a quoted text  (at 40..45)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount) TO 'out' LOCAL",
             "Unexpected `Some(Local)` at token #10, #PIVOT expects ROWS, COLUMNS, VALUES, NOSUBTOTALS, "
             "NOGRANDTOTAL, IF, TO \u2026  (at 46..51)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount) CLASSIFY ON Region",
             "Unexpected `Some(Classify)` at token #8, #PIVOT expects ROWS, COLUMNS, VALUES, NOSUBTOTALS, "
             "NOGRANDTOTAL, IF, TO \u2026  (at 37..45)"},
        Case{"PIVOT", "Unexpected `None` at token #1, #PIVOT needs ROWS and at least one field  (at 5..5)"},
        Case{"PIVOT VALUES SUM(Amount)",
             "Unexpected `None` at token #6, #PIVOT needs ROWS and at least one field  (at 24..24)"},
        Case{"PIVOT ROWS Region",
             "Unexpected `None` at token #3, #PIVOT needs VALUES, e.g. VALUES SUM(Amount)  (at "
             "17..17)"},
        Case{"PIVOT ROWS Region ROWS Product VALUES SUM(Amount)",
             "Unexpected `Some(Rows)` at token #3, #ROWS is given twice  (at 18..22)"},
        Case{"PIVOT ON a ROWS Region ON b",
             "Unexpected `Some(On)` at token #5, #ON is given twice  (at 23..25)"},
        Case{"PIVOT ROWS VALUES SUM(Amount)", "expected a field or table name (at 11..17)"},
        Case{"PIVOT ROWS Region VALUES", "Command ended early: expected a field or value (at 24..24)"},
        Case{"PIVOT ROWS Region VALUES SUM(Amount) FIRST 1 NEXT 2",
             "Unexpected `Next` at token #10, #Expect FIRST or NEXT only once  (at 45..49)"}));

} // namespace
