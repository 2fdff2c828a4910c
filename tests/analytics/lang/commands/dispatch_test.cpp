/*
 * Checks how text is turned into commands: a single command through `parse`, one command after
 * another through `parse_next`, and a whole script through `parse_script`. The parameterised error
 * cases compare a message together with its place, counted in characters of the input from zero.
 * What may follow a command depends on the entry point: `parse` refuses a second command after the
 * first, while `parse_script` begins a new statement there if one can be read. The remaining tests
 * look into the parsed records and walk the keyword table to see that command words get past
 * dispatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::commands::Command;
using analytics::commands::CountCommand;
using analytics::commands::parse;
using analytics::commands::parse_script;
using analytics::commands::TotalCommand;
using analytics::testing::printable;
using analytics::testing::render;
using Positioned = analytics::error::CommandError;

struct ErrorCase {
    const char* input;
    const char* message;
    // Offsets in characters with `end` excluded: the If of `IF Amount > 0` lies at 0 to 2. For an
    // operand or clause missing at the end of the text both equal the text's length.
    std::size_t start;
    std::size_t end;
};

// GoogleTest picks this up through the namespace of ErrorCase and prints the input for a failing
// case.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << printable(c.input); }

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, ArePlacedInCharacters) {
    auto command = parse(GetParam().input);
    ASSERT_FALSE(command);
    // The message is checked alone first, so a difference in wording shows as two texts; the
    // second check adds the places, and its output lists the ones found.
    EXPECT_EQ(command.error().message, GetParam().message);
    EXPECT_EQ(command.error(), Positioned(GetParam().message, GetParam().start, GetParam().end))
        << command.error().start << ".." << command.error().end;
}

// Places come from the text as written, blanks included. In `  sample x` two blanks, six letters
// and another blank come before x, so its error is at 9 to 10, though x is token #1. The quoted é
// covers 0 to 3, as its two UTF-8 bytes count as one character. A text of three blank characters
// has its missing command at 3, the end.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ParseErrors,
    ::testing::Values(
        ErrorCase{"", "Unexpected `EOF` at token #0, #Unexpected end of input \u2014 expected a command. ", 0,
                  0},
        ErrorCase{" \n\t",
                  "Unexpected `EOF` at token #0, #Unexpected end of input \u2014 expected a command. ", 3, 3},
        // Clause and option words are told what begins a command ...
        ErrorCase{"IF Amount > 0",
                  "Unexpected `If` at token #0, #Expect a command such as COUNT, EXTRACT or SUMMARIZE ", 0,
                  2},
        ErrorCase{"  on x",
                  "Unexpected `On` at token #0, #Expect a command such as COUNT, EXTRACT or SUMMARIZE ", 2,
                  4},
        ErrorCase{"eof",
                  "Unexpected `Eof` at token #0, #Expect a command such as COUNT, EXTRACT or SUMMARIZE ", 0,
                  3},
        // ... everything else is no recognized command.
        ErrorCase{"Foo",
                  "Unexpected `Text(\"Foo\")` at token #0, #Unexpected `Text(\"Foo\")` \u2014 not a "
                  "recognized command. ",
                  0, 3},
        ErrorCase{"FIELD x",
                  "Unexpected `Field` at token #0, #Unexpected `Field` \u2014 not a recognized command. ", 0,
                  5},
        ErrorCase{"avg",
                  "Unexpected `Average` at token #0, #Unexpected `Average` \u2014 not a recognized command. ",
                  0, 3},
        ErrorCase{"5",
                  "Unexpected `Number(5.0)` at token #0, #Unexpected `Number(5.0)` \u2014 not a recognized "
                  "command. ",
                  0, 1},
        ErrorCase{
            "'é'",
            "Unexpected `StringLiteral(\"é\")` at token #0, #Unexpected `StringLiteral(\"é\")` \u2014 not a "
            "recognized command. ",
            0, 3},
        ErrorCase{
            "ééé x",
            "Unexpected `Text(\"ééé\")` at token #0, #Unexpected `Text(\"ééé\")` \u2014 not a recognized "
            "command. ",
            0, 3},
        ErrorCase{"(a)",
                  "Unexpected `ExpressionPart(LParen)` at token #0, #Unexpected `ExpressionPart(LParen)` "
                  "\u2014 not "
                  "a recognized command. ",
                  0, 1},
        ErrorCase{">",
                  "Unexpected `GreaterThan` at token #0, #Unexpected `GreaterThan` \u2014 not a recognized "
                  "command. ",
                  0, 1},
        // Every command keyword reaches its own parser, which places its error on the token it refuses.
        ErrorCase{"  sample x", "Unexpected `On` at token #1, #Expect ON and a field ", 9, 10},
        ErrorCase{"DEFINE FIELD x COMPUTED", "expected a value", 23, 23},
        ErrorCase{"  merge x", "Expected key spec", 8, 9},
        // The underscore spellings reach the fuzzy commands' own parsers.
        ErrorCase{"fuzzy_dup ON Vendor", "FUZZYDUP needs LEVDISTANCE and a number", 19, 19},
        ErrorCase{"FUZZY_JOIN", "Provide either levdistance or dice algorithm", 10, 10},
        // Lexer errors keep their own place.
        ErrorCase{"COUNT IF a # b", "Unexpected character '#'", 11, 12},
        ErrorCase{"COUNT IF [é", "Field name is missing its closing ]", 9, 11}));

// The refusals of commands written wrong say what was expected there, or what is missing when the
// command ends before it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ParseErrors,
    ::testing::Values(
        // A required clause left out at the end is missing, placed at the end of the text.
        ErrorCase{"FUZZYDUP ON Vendor LEVDISTANCE 1", "FUZZYDUP needs TO and a table name", 32, 32},
        ErrorCase{"SORT", "SORT needs ON and a field", 4, 4},
        ErrorCase{"VERIFY", "VERIFY needs FIELDS and the field names", 6, 6},
        ErrorCase{"JOIN PKEY a FIELDS b", "JOIN needs SKEY and the key fields", 20, 20},
        ErrorCase{"SAMPLE ON Amount CELL", "SAMPLE needs INTERVAL and a number after CELL", 21, 21},
        // An operand left out after its keyword is named with the keyword.
        ErrorCase{"FUZZYDUP ON Vendor LEVDISTANCE", "FUZZYDUP needs a number after LEVDISTANCE", 30, 30},
        ErrorCase{"FUZZYDUP ON", "FUZZYDUP needs a name or a quoted text after ON", 11, 11},
        ErrorCase{"EXTRACT FIELDS a TO", "EXTRACT needs a table name, a file name or SCREEN after TO", 19,
                  19},
        ErrorCase{"FUZZYDUP ON Vendor LEVDISTANCE 1 TO", "FUZZYDUP needs a table name after TO", 35, 35},
        ErrorCase{"AGE ON Due INTERVAL", "AGE needs numbers after INTERVAL", 19, 19},
        // A token in the wrong place: the positioned form, its hint saying what belongs there.
        ErrorCase{"FUZZYDUP ON Vendor TO x",
                  "Unexpected `LevDistance` at token #3, #Expect LEVDISTANCE and a number ", 19, 21},
        ErrorCase{"SUMMARIZE Vendor", "Unexpected `On` at token #1, #Expect ON and a field ", 10, 16},
        ErrorCase{"CROSSTAB ON a TO t", "Unexpected `Columns` at token #3, #Expect COLUMNS and a field ", 14,
                  16},
        // A literal of the wrong kind.
        ErrorCase{"FUZZYDUP ON Vendor LEVDISTANCE 'two' TO x",
                  "Unexpected `NUMBER` at token #4, #Expect a number ", 31, 36},
        ErrorCase{"BENFORD ON 5", "Unexpected `TEXT` at token #2, #Expect a name or a quoted text ", 11, 12},
        ErrorCase{"EXTRACT FIELDS a TO 5",
                  "Unexpected `VALUE` at token #4, #For To sub command only SCREEN, FILE, TABLE NAME are "
                  "supported ",
                  20, 21},
        // A clause given twice, and LOCAL without a table.
        ErrorCase{"EXTRACT FIELDS a IF a > 1 IF a > 2", "Unexpected `If` at token #7, #Expect IF only once ",
                  26, 28},
        ErrorCase{"SUMMARIZE ON a SUBTOTAL b SUBTOTAL c",
                  "Unexpected `SubTotal` at token #5, #Expect SUBTOTAL only once ", 26, 34},
        ErrorCase{"EXTRACT FIELDS a LOCAL",
                  "Unexpected `Local` at token #3, #Expect LOCAL only after TO and a table name ", 17, 22},
        // A stray token after a whole command.
        ErrorCase{"COUNT IF a > 1 Vendor", "Unexpected trailing token", 15, 21}));

// COUNT and TOTAL name a repeated scope clause in their own words, and FIRST and NEXT share the
// name RANGE, so one of each is already a repetition. A limit is judged once its number is read,
// so the place is that of the next token: 14 to 16 for `COUNT FIRST 0 IF x`, and the end, 13, when
// nothing follows. Comparisons do not chain: in `COUNT IF 'é' = x = y` the condition ends at x,
// and the second = at 17 is trailing.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParseErrors,
    ::testing::Values(
        ErrorCase{"COUNT COUNT IF Amount > 0", "Unexpected trailing token", 6, 11},
        ErrorCase{"COUNT TO t", "Unexpected trailing token", 6, 8},
        // Multibyte text before the error: places count characters, not bytes.
        ErrorCase{"COUNT IF 'é' = x = y", "Unexpected trailing token", 17, 18},
        ErrorCase{"COUNT FIRST 10 NEXT 5", "Scope clause RANGE is given twice", 15, 19},
        ErrorCase{"COUNT IF a > 1 IF b > 2", "Scope clause IF is given twice", 15, 17},
        ErrorCase{"COUNT WHILE ü WHILE b", "Scope clause WHILE is given twice", 14, 19},
        ErrorCase{"COUNT IF ü >", "Command ended early: expected a field or value", 12, 12},
        ErrorCase{"COUNT IF é = NOT x", "Unexpected NOT \u2014 expected a field or value", 13, 16},
        ErrorCase{"COUNT FIRST 0", "FIRST/NEXT needs a positive whole number", 13, 13},
        ErrorCase{"COUNT FIRST 0 IF x", "FIRST/NEXT needs a positive whole number", 14, 16},
        ErrorCase{"COUNT FIRST x", "Unexpected `NUMBER` at token #2, #Expect a number ", 12, 13},
        ErrorCase{"TOTAL", "expected a field or table name", 5, 5},
        ErrorCase{"TOTAL IF Amount > 0", "expected a field or table name", 6, 8},
        ErrorCase{"TOTAL Amount AS A", "TOTAL doesn't take AS names", 17, 17},
        ErrorCase{"TOTAL Amount FIRST 5 NEXT 5", "Scope clause RANGE is given twice", 21, 25}));

TEST(Parse, ReadsCountWithItsScopeInWrittenOrder) {
    auto command = parse("count IF Amount > 100 FIRST 50");
    ASSERT_TRUE(command) << command.error().to_string();
    const auto& count = std::get<CountCommand>(command->variant());
    // The size is asserted first because the lines after it index into the list.
    ASSERT_EQ(count.scope.operations.size(), 2u);
    // std::get throws if another kind of operation stands at this index, so the kind and the
    // position are checked along with the condition.
    EXPECT_EQ(render(std::get<analytics::commands::operation::If>(count.scope.operations[0]).condition),
              "(Amount > 100)");
    EXPECT_EQ(std::get<analytics::commands::operation::First>(count.scope.operations[1]).count, 50u);

    auto alone = parse("COUNT");
    ASSERT_TRUE(alone);
    // A bare COUNT equals a default CountCommand, so no scope is filled in for it.
    EXPECT_EQ(*alone, Command(CountCommand{}));
}

TEST(Parse, ReadsTotalOperandsByName) {
    // ALL, with or without FIELDS before it, gives the same record as a default TotalCommand.
    for (const char* all : {"TOTAL ALL", "TOTAL FIELDS ALL"}) {
        auto command = parse(all);
        ASSERT_TRUE(command) << all;
        EXPECT_EQ(*command, Command(TotalCommand{}));
    }
    auto command = parse("TOTAL Amount, Qty*Price IF Region = 'East'");
    ASSERT_TRUE(command) << command.error().to_string();
    const auto& total = std::get<TotalCommand>(command->variant());
    // Named operands do set `items`, and that is asserted before it is dereferenced.
    ASSERT_TRUE(total.items);
    ASSERT_EQ(total.items->size(), 2u);
    EXPECT_EQ((*total.items)[0].name, "Amount");
    // An item that is an expression takes its written text as its name.
    EXPECT_EQ((*total.items)[1].name, "Qty*Price");
    ASSERT_EQ(total.scope.operations.size(), 1u);
}

TEST(Dispatch, EveryCommandWordReachesAParser) {
    // The words come from the keyword table itself, so a command word added there is tested
    // without a change here.
    for (const auto& spelling : analytics::commands::keywords::keyword_spellings()) {
        if (!analytics::commands::starts_command(spelling.kind)) {
            continue;
        }
        // ALL is only something to follow the keyword: a command may accept it or refuse it, and
        // both pass as long as the refusal does not come from dispatch or point at token #0.
        auto command = parse(std::string(spelling.word) + " ALL");
        if (!command) {
            EXPECT_EQ(command.error().message.find("not a recognized command"), std::string::npos)
                << spelling.word;
            // Refused by the command's own parser, past its keyword, not by dispatch.
            EXPECT_EQ(command.error().message.find("at token #0,"), std::string::npos) << spelling.word;
        }
    }
}

TEST(Dispatch, ParseNextLeavesTheCursorOnTheTokenItCouldNotTake) {
    // The tokens are COUNT 0, IF 1, x 2, TOTAL 3, y 4 and TO 5. No separator is needed between
    // commands: each call stops at the token its command cannot use, first 3, then 5.
    auto tokens = analytics::commands::TokenStream::from_source("COUNT IF x TOTAL y TO");
    ASSERT_TRUE(tokens);
    EXPECT_TRUE(analytics::commands::parse_next(*tokens));
    EXPECT_EQ(tokens->position(), 3u);
    EXPECT_TRUE(analytics::commands::parse_next(*tokens));
    EXPECT_EQ(tokens->position(), 5u);
    // TO begins no command, and the refusal leaves the cursor at 5, so a caller can still look at
    // the token.
    auto refused = analytics::commands::parse_next(*tokens);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Unexpected `To` at token #5, #Expect a command such as COUNT, EXTRACT or SUMMARIZE ");
    EXPECT_FALSE(refused.error().engine);
    EXPECT_EQ(tokens->position(), 5u);
}

struct ScriptCase {
    const char* input;
    std::vector<std::string> statements; // or, with `error`, the error
    // When this is set the case expects a failure and `statements` is not looked at; when it is
    // null, the script must parse.
    const char* error = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << printable(c.input); }

class ScriptStatements : public ::testing::TestWithParam<ScriptCase> {};

// A script is read once into its statements; a statement that does not read fails the whole text
// as a single parse of it would, so nothing of a broken script runs.
TEST_P(ScriptStatements, CutWhereEachCommandsParserStops) {
    const auto& c = GetParam();
    auto statements = parse_script(c.input);
    if (c.error) {
        ASSERT_FALSE(statements);
        EXPECT_EQ(statements.error(), Positioned(c.error, c.start, c.end)) << statements.error().to_string();
        return;
    }
    ASSERT_TRUE(statements) << statements.error().to_string();
    std::vector<std::string> texts;
    for (const auto& statement : *statements) {
        texts.push_back(statement.text);
        // Each cut text must parse alone to the same command, so the text and the command kept for
        // a statement cannot drift apart unnoticed.
        EXPECT_EQ(statement.command, *parse(statement.text)) << statement.text;
    }
    EXPECT_EQ(texts, c.statements);
}

// Blanks around a statement are dropped and those inside it kept, as the line break in the TOTAL
// case shows. A later statement that fails is reported as a trailing token at its first word, not
// by its own error: for COUNT followed by COUNT IF the place is 6 to 11, the second COUNT, with
// the line break counted as one character. When the first statement fails its own message is kept,
// as with FIRST 0, placed on the COUNT that follows at 14 to 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptStatements,
    ::testing::Values(
        ScriptCase{"",
                   {},
                   "Unexpected `EOF` at token #0, #Unexpected end of input \u2014 expected a command. ",
                   0,
                   0},
        ScriptCase{" \n\t ",
                   {},
                   "Unexpected `EOF` at token #0, #Unexpected end of input \u2014 expected a command. ",
                   4,
                   4},
        ScriptCase{"COUNT", {"COUNT"}},
        ScriptCase{"COUNT COUNT IF Amount > 0", {"COUNT", "COUNT IF Amount > 0"}},
        ScriptCase{"COUNT\n\nCOUNT IF x > 1   ", {"COUNT", "COUNT IF x > 1"}},
        ScriptCase{"  TOTAL a,\n   b IF c\nCOUNT", {"TOTAL a,\n   b IF c", "COUNT"}},
        ScriptCase{"COUNT IF 'é' > 1 COUNT", {"COUNT IF 'é' > 1", "COUNT"}},
        ScriptCase{"COUNT\nCOUNT IF", {}, "Unexpected trailing token", 6, 11},
        ScriptCase{"COUNT\nFoo", {}, "Unexpected trailing token", 6, 9},
        ScriptCase{"COUNT\nSAMPLE x", {}, "Unexpected trailing token", 6, 12},
        ScriptCase{"COUNT TO t", {}, "Unexpected trailing token", 6, 8},
        // The first statement's own error is its own.
        ScriptCase{"COUNT FIRST 0\nCOUNT", {}, "FIRST/NEXT needs a positive whole number", 14, 19},
        ScriptCase{"COUNT 'é", {}, "Text is missing its closing quote", 6, 8}));

} // namespace
