/*
 * Checks the parsing of the clauses that commands share, and the smaller parser steps, against
 * written texts. A text becomes a token stream, the parser fills one ParsedClauses from it, and
 * `describe` turns that record into a line to compare with the expected one; a failure is compared
 * by its error text instead. The cursor is checked as well, since whatever parses next goes on
 * from there. The later tests call single steps directly on one stream, so the order of their
 * calls follows the order of the tokens.
 */
#include <gtest/gtest.h>

#include <string>

#include "analytics/lang/commands/command_parser.hpp"
#include "analytics/lang/render.hpp"

namespace {

using analytics::commands::CommandParser;
using analytics::commands::Destination;
using analytics::commands::ParsedClauses;
using analytics::commands::TokenStream;
using analytics::commands::token::Kind;
using analytics::commands::token::Token;
using analytics::testing::printable;
using analytics::testing::render;
namespace destination = analytics::commands::destination;
namespace subtotal = analytics::commands::subtotal;
namespace operation = analytics::commands::operation;

TokenStream stream(const std::string& text) {
    auto s = TokenStream::from_source(text);
    EXPECT_TRUE(s) << text;
    return std::move(*s);
}

std::string describe(const Destination& d) {
    if (std::holds_alternative<destination::Screen>(d)) {
        return "Screen";
    }
    if (auto* t = std::get_if<destination::Table>(&d)) {
        return "Table(" + t->name + ")";
    }
    if (auto* f = std::get_if<destination::File>(&d)) {
        return "File(" + f->path + ")";
    }
    // Graph is what remains after the four other kinds, so a kind added to Destination would print
    // as Graph until it has its own branch here.
    return std::holds_alternative<destination::Print>(d) ? "Print" : "Graph";
}

// The fields that differ from an empty record, in declaration order.
std::string describe(const ParsedClauses& c) {
    std::string out;
    // Puts a space before each part but the first, so an untouched record gives an empty text.
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    if (c.if_condition) {
        add("if=" + render(*c.if_condition));
    }
    if (c.while_condition) {
        add("while=" + render(*c.while_condition));
    }
    if (c.first) {
        add("first=" + std::to_string(*c.first));
    }
    if (c.next) {
        add("next=" + std::to_string(*c.next));
    }
    // `operations` holds the conditions and limits above once more as an ordered list, so a clause
    // shows twice: FIRST 5 gives first=5 and also First 5 in ops.
    if (!c.scope.operations.empty()) {
        std::string ops;
        for (const auto& op : c.scope.operations) {
            ops += ops.empty() ? "" : ",";
            if (auto* f = std::get_if<operation::First>(&op)) {
                ops += "First " + std::to_string(f->count);
            } else if (auto* n = std::get_if<operation::Next>(&op)) {
                ops += "Next " + std::to_string(n->count);
            } else if (auto* i = std::get_if<operation::If>(&op)) {
                ops += "If " + render(i->condition);
            } else {
                // std::get throws when the operation is no While either, so a new kind of
                // operation stops the test here instead of being printed under a wrong name.
                ops += "While " + render(std::get<operation::While>(op).condition);
            }
        }
        add("ops=[" + ops + "]");
    }
    if (c.output.to) {
        add("to=" + describe(*c.output.to));
    }
    // The order of this table is the order of the words in the expected texts, whatever the order
    // in the input: APPEND EOF OPEN gives open append eof.
    const std::pair<bool, const char*> flags[] = {{c.output.local, "local"},
                                                  {c.output.open, "open"},
                                                  {c.output.append, "append"},
                                                  {c.statistics, "statistics"},
                                                  {c.suppress, "suppress"},
                                                  {c.presort, "presort"},
                                                  {c.sec_sort, "sec_sort"},
                                                  {c.exact, "exact"},
                                                  {c.count, "count"},
                                                  {c.as_char, "as_char"},
                                                  {c.all_char, "all_char"},
                                                  {c.common_fields, "common_fields"},
                                                  {c.source_table, "source_table"},
                                                  {c.eof, "eof"}};
    for (const auto& [set, name] : flags) {
        if (set) {
            add(name);
        }
    }
    if (c.intervals) {
        add("intervals=" + std::to_string(*c.intervals));
    }
    if (c.interval) {
        std::string values;
        for (auto v : *c.interval) {
            values += (values.empty() ? "" : ",") + std::to_string(v);
        }
        add("interval=[" + values + "]");
    }
    if (std::holds_alternative<subtotal::All>(c.subtotal)) {
        add("subtotal=ALL");
    } else if (auto* list = std::get_if<subtotal::List>(&c.subtotal)) {
        std::string names;
        for (const auto& n : list->names) {
            names += (names.empty() ? "" : ",") + n;
        }
        add("subtotal=[" + names + "]");
    }
    if (c.key) {
        add("key=" + *c.key);
    }
    return out;
}

struct ClauseCase {
    const char* input;
    const char* outcome; // the filled record, or the error's text
    std::size_t cursor;  // where the cursor stands afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClauseCase; with it a failure names the input text and not the bytes of the struct.
void PrintTo(const ClauseCase& c, std::ostream* os) { *os << printable(c.input); }

// Hands every clause token to the shared clause parser, as a command parser does, and stops at the
// first other token.
class SharedClauses : public ::testing::TestWithParam<ClauseCase> {};

// One record collects the clauses of a text, which is how a second IF or TO can be refused. The
// loop relies on each successful call moving the cursor past the clause it was given; a call that
// succeeded without moving would repeat forever.
TEST_P(SharedClauses, FillTheRecordOrFailAtTheirPlace) {
    auto s = stream(GetParam().input);
    ParsedClauses clauses;
    std::string outcome;
    while (!s.at_end() && ParsedClauses::is_clause_token(*s.current())) {
        const Token current = *s.current();
        if (auto read = CommandParser::parse_clauses(s, current, clauses); !read) {
            outcome = read.error().to_string();
            break;
        }
    }
    // On an error the partly filled record is not looked at; only the error text and the cursor
    // count.
    EXPECT_EQ(outcome.empty() ? describe(clauses) : outcome, GetParam().outcome);
    EXPECT_EQ(s.position(), GetParam().cursor);
}

// The cursor tells how far a refused text was read. FIRST 0 is refused after its number was taken
// (cursor 2), FIRST x before (cursor 1), and a repeated clause at its second keyword, so IF a > 1
// IF b > 2 stops at 4. The ops list has the conditions before the limit, whatever the text order:
// NEXT 3 IF a > 1 gives If, then Next. 18446744073709551616 is one above the largest unsigned
// 64-bit value and is lowered to it, while 20000000000000000000 is refused.
INSTANTIATE_TEST_SUITE_P(
    Scope, SharedClauses,
    ::testing::Values(
        ClauseCase{"IF c FIRST 5 WHILE w", "if=c while=w first=5 ops=[If c,While w,First 5]", 6},
        ClauseCase{"NEXT 3 IF a > 1", "if=(a > 1) next=3 ops=[If (a > 1),Next 3]", 6},
        ClauseCase{"FIRST 10 NEXT 5", "Unexpected `Next` at token #2, #Expect FIRST or NEXT only once ", 2},
        ClauseCase{"NEXT 5 FIRST 10", "Unexpected `First` at token #2, #Expect FIRST or NEXT only once ", 2},
        ClauseCase{"FIRST 0", "FIRST/NEXT needs a positive whole number", 2},
        ClauseCase{"FIRST 2.5", "FIRST/NEXT needs a positive whole number", 2},
        ClauseCase{"NEXT 20000000000000000000", "FIRST/NEXT needs a positive whole number", 2},
        ClauseCase{"FIRST 18446744073709551616",
                   "first=18446744073709551615 ops=[First 18446744073709551615]", 2},
        ClauseCase{"FIRST x", "Unexpected `NUMBER` at token #1, #Expect a number ", 1},
        ClauseCase{"FIRST -3", "Unexpected `NUMBER` at token #1, #Expect a number ", 1},
        ClauseCase{"FIRST", "Unexpected `NUMBER` at token #1, #Expect a number ", 1},
        ClauseCase{"IF a > 1 IF b > 2", "Unexpected `If` at token #4, #Expect IF only once ", 4},
        ClauseCase{"WHILE a WHILE b", "Unexpected `While` at token #2, #Expect WHILE only once ", 2},
        ClauseCase{"IF a >", "Command ended early: expected a field or value (at 6..6)", 1},
        ClauseCase{"IF x TO t", "if=x ops=[If x] to=Table(t)", 4}));

// A quoted name becomes a File when it ends in csv, json, tsv or txt after a dot, in either letter
// case, with something before that: 'out.CSV' and '...csv' do, '.csv' and 'dir.csv/out' do not.
// 'out.xlsx' stays a Table, and so does [my.csv], which is bracketed and not quoted. LOCAL looks
// at the destination already read, so it fails without a TO or after a file, but OPEN may stand
// between the table and LOCAL.
INSTANTIATE_TEST_SUITE_P(
    Output, SharedClauses,
    ::testing::Values(
        ClauseCase{"TO 'out.CSV'", "to=File(out.CSV)", 2},
        ClauseCase{"TO \"a/b.Json\"", "to=File(a/b.Json)", 2},
        ClauseCase{"TO 'x.tsv' APPEND", "to=File(x.tsv) append", 3},
        ClauseCase{"TO 'x.txt'", "to=File(x.txt)", 2}, ClauseCase{"TO 'out.xlsx'", "to=Table(out.xlsx)", 2},
        ClauseCase{"TO '.csv'", "to=Table(.csv)", 2},
        ClauseCase{"TO 'dir.csv/out'", "to=Table(dir.csv/out)", 2},
        ClauseCase{"TO '...csv'", "to=File(...csv)", 2}, ClauseCase{"TO [my.csv]", "to=Table(my.csv)", 2},
        ClauseCase{"TO out", "to=Table(out)", 2}, ClauseCase{"TO PRINT", "to=Print", 2},
        ClauseCase{"to screen", "to=Screen", 2}, ClauseCase{"TO Graph", "to=Graph", 2},
        ClauseCase{"TO 5",
                   "Unexpected `VALUE` at token #1, #For To sub command only SCREEN, FILE, TABLE NAME are "
                   "supported ",
                   1},
        ClauseCase{"TO",
                   "Unexpected `VALUE` at token #1, #For To sub command only SCREEN, FILE, TABLE NAME are "
                   "supported ",
                   1},
        ClauseCase{"TO a TO b", "Unexpected `To` at token #2, #Expect TO only once ", 2},
        ClauseCase{"LOCAL", "Unexpected `Local` at token #0, #Expect LOCAL only after TO and a table name ",
                   0},
        ClauseCase{"TO 'x.csv' LOCAL",
                   "Unexpected `Local` at token #2, #Expect LOCAL only after TO and a table name ", 2},
        ClauseCase{"TO SCREEN LOCAL",
                   "Unexpected `Local` at token #2, #Expect LOCAL only after TO and a table name ", 2},
        ClauseCase{"TO t OPEN LOCAL", "to=Table(t) local open", 4},
        ClauseCase{"TO t LOCAL LOCAL", "Unexpected `Local` at token #3, #Expect LOCAL only once ", 3},
        ClauseCase{"OPEN OPEN", "Unexpected `Open` at token #1, #Expect OPEN only once ", 1},
        ClauseCase{"EOF EOF", "Unexpected `Eof` at token #1, #Expect EOF only once ", 1}));

// Fractions are cut off (7.9 gives 7) and numbers too large are lowered to a maximum, signed
// 64-bit for INTERVAL and unsigned for INTERVALS. The list 10,30 counts as one token, hence cursor
// 2. SUBTOTAL takes names separated by spaces; the comma in SUBTOTAL a, b ends the clause and is
// no clause token, so the loop stops at 2 with only a. STATISTICS is checked when it is read, so
// SUBTOTAL must come before it in the text.
INSTANTIATE_TEST_SUITE_P(
    Options, SharedClauses,
    ::testing::Values(
        ClauseCase{
            "SUPPRESS PRESORT SECSORT EXACT COUNT ASCHAR ALLCHAR COMMONFIELDS SOURCETABLE APPEND EOF OPEN",
            "open append suppress presort sec_sort exact count as_char all_char common_fields source_table "
            "eof",
            12},
        ClauseCase{"INTERVAL 10,30", "interval=[10,30]", 2}, ClauseCase{"INTERVAL 10", "interval=[10]", 2},
        ClauseCase{"INTERVAL 7.9", "interval=[7]", 2},
        ClauseCase{"INTERVAL 99999999999999999999", "interval=[9223372036854775807]", 2},
        ClauseCase{"INTERVAL ALL",
                   "Unexpected `VALUE` at token #1, #Interval needs values i.e. INTERVAL 10,30  ", 1},
        ClauseCase{"INTERVAL 1 INTERVAL 2", "Unexpected `Interval` at token #2, #Expect INTERVAL only once ",
                   2},
        ClauseCase{"INTERVALS 5.7", "intervals=5", 2}, ClauseCase{"INTERVALS 0", "intervals=0", 2},
        ClauseCase{"INTERVALS 99999999999999999999", "intervals=18446744073709551615", 2},
        ClauseCase{"INTERVALS x", "Unexpected `NUMBER` at token #1, #Expect a number ", 1},
        ClauseCase{"INTERVALS 1 INTERVALS 2",
                   "Unexpected `Intervals` at token #2, #Expect INTERVALS only once ", 2},
        ClauseCase{"SUBTOTAL ALL", "subtotal=ALL", 2},
        ClauseCase{"SUBTOTAL a b 'c d'", "subtotal=[a,b,c d]", 4},
        ClauseCase{"SUBTOTAL a, b", "subtotal=[a]", 2},
        ClauseCase{"SUBTOTAL [Total] x", "subtotal=[Total,x]", 3},
        ClauseCase{"SUBTOTAL 5",
                   "Unexpected `VALUE` at token #1, #Provide at least one text field or use SUBTOTAL ALL ",
                   1},
        ClauseCase{"SUBTOTAL ALL SUBTOTAL x",
                   "Unexpected `SubTotal` at token #2, #Expect SUBTOTAL only once ", 2},
        ClauseCase{"SUBTOTAL x STATISTICS", "statistics subtotal=[x]", 3},
        ClauseCase{"STATISTICS SUBTOTAL x",
                   "Unexpected `STATISTICS` at token #1, #Statists need sub total to function ", 1},
        ClauseCase{"KEY 'Amount'", "key=Amount", 2}, ClauseCase{"KEY Amount", "key=Amount", 2},
        ClauseCase{"KEY 5", "Unexpected `TEXT` at token #1, #Expect a name or a quoted text ", 1},
        ClauseCase{"KEY a KEY b", "Unexpected `Key` at token #2, #Expect KEY only once ", 2},
        // Only clause tokens are handed over; the others end the clauses.
        ClauseCase{"PRESORT ON x", "presort", 1}));

TEST(SharedClauses, ATokenThatIsNoClauseChangesNothing) {
    auto s = stream("amount TO x");
    ParsedClauses clauses;
    // Success here means only that nothing was refused: the cursor stays put, so a caller that
    // loops must test `is_clause_token` first, as the test above does.
    EXPECT_TRUE(CommandParser::parse_clauses(s, *s.current(), clauses));
    EXPECT_EQ(clauses, ParsedClauses{});
    EXPECT_EQ(s.position(), 0u);
    EXPECT_FALSE(ParsedClauses::is_clause_token(Token::expression_part(analytics::dsl::token::Token())));
}

TEST(CommandParserSteps, ExpectNumberAndTextNameWhatWasMissing) {
    auto s = stream("COUNT 5 'q' x");
    // A refused `expect` takes no token, which is why COUNT can still be read from #0 after it.
    auto wrong = CommandParser::expect(s, Token(Kind::Open));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().to_string(), "Unexpected `Open` at token #0, #Expect OPEN ");
    EXPECT_TRUE(CommandParser::expect(s, Token::from_word("count")));
    EXPECT_EQ(CommandParser::expect_number(s).value_or(0), 5.0);
    EXPECT_EQ(CommandParser::expect_text(s).value_or(""), "q");
    // The cursor is on x, token #3; the refusal leaves it there, so the next call can read x as
    // text.
    EXPECT_EQ(CommandParser::expect_number(s).error().to_string(),
              "Unexpected `NUMBER` at token #3, #Expect a number ");
    EXPECT_EQ(CommandParser::expect_text(s).value_or(""), "x");
    EXPECT_EQ(CommandParser::expect_text(s).error().to_string(),
              "Unexpected `TEXT` at token #4, #Expect a name or a quoted text ");
    EXPECT_EQ(CommandParser::expect(s, Token::text("y")).error().to_string(),
              "Unexpected `Text(\"y\")` at token #4, #Expect Text(\"y\") ");
}

TEST(CommandParserSteps, OptionalClausesConsumeNothingWhenAbsent) {
    auto s = stream("amount");
    auto fn = CommandParser::parse_first_next(s);
    // An absent clause is a success with an empty value, not an error, so these steps can be tried
    // one after another on the same token.
    ASSERT_TRUE(fn);
    EXPECT_FALSE(fn->first || fn->second);
    EXPECT_FALSE(CommandParser::parse_if(s).value().has_value());
    EXPECT_FALSE(CommandParser::parse_while(s).value().has_value());
    EXPECT_FALSE(CommandParser::parse_to(s).value().has_value());
    EXPECT_EQ(s.position(), 0u);
}

TEST(CommandParserSteps, OptionalClausesReadTheirOperands) {
    auto s = stream("NEXT 4 FIRST 2 WHILE a < 3 IF b TO 'r.csv' x");
    // One call takes one clause, FIRST or NEXT, so the two here are read by two calls and not
    // refused as a repetition. The pair holds the FIRST count, then the NEXT count.
    EXPECT_EQ(CommandParser::parse_first_next(s).value(),
              std::make_pair(std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{4}));
    EXPECT_EQ(CommandParser::parse_first_next(s).value(),
              std::make_pair(std::optional<std::uint64_t>{2}, std::optional<std::uint64_t>{}));
    EXPECT_EQ(render(CommandParser::parse_while(s).value().value()), "(a < 3)");
    EXPECT_EQ(render(CommandParser::parse_if(s).value().value()), "b");
    EXPECT_EQ(CommandParser::parse_to(s).value(), Destination(destination::File{"r.csv"}));
    // `parse_to` starts at the keyword, `parse_destination` at the destination itself, so the bare
    // x is read as a table.
    EXPECT_EQ(CommandParser::parse_destination(s).value(), Destination(destination::Table{"x"}));
    EXPECT_TRUE(s.at_end());

    // The number is taken before it is judged: 0.5 is refused, yet the stream is at its end.
    auto limit = stream("0.5");
    EXPECT_EQ(CommandParser::record_limit(limit).error().to_string(),
              "FIRST/NEXT needs a positive whole number");
    EXPECT_TRUE(limit.at_end());
}

} // namespace
