/*
 * Checks the OPEN and DISPLAY commands at the level of their parsers and planners, without the
 * executor. Command text goes through a token stream into one parser, and the resulting record is
 * compared directly or handed on to the planner functions. For OPEN these give the options text
 * and the session's next pair of tables; for DISPLAY they give the SQL of a listing, which is then
 * run on a real engine. Refusals take another path, through the parse of the whole text, because a
 * parser on its own simply stops at a word it can't use.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/display/display_command_parser.hpp"
#include "analytics/lang/commands/open/open_command_parser.hpp"
#include "analytics/plan/engine.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "analytics/run/commands/display/display_command_planner.hpp"
#include "analytics/run/commands/open/open_command_planner.hpp"

namespace {

using namespace analytics::commands;
using Rows = std::vector<std::vector<std::optional<std::string>>>;
using open_command_planner::SessionTables;

// Payload has to be named by the caller, while Parser is deduced from the tag object passed in. A
// failed parse records a test failure and returns an empty Payload, so the caller's later checks
// still run. When stop is given it receives the token position after the command, which is the
// number of tokens the parser consumed.
template <class Payload, class Parser>
Payload parsed(const std::string& text, Parser, std::size_t* stop = nullptr) {
    auto tokens = TokenStream::from_source(text);
    EXPECT_TRUE(tokens) << text;
    auto command = Parser::parse_command(*tokens);
    EXPECT_TRUE(command) << text << ": " << (command ? "" : command.error().to_string());
    if (stop != nullptr) {
        *stop = tokens->position();
    }
    return command ? *command : Payload{};
}

OpenCommand open(const std::string& text, std::size_t* stop = nullptr) {
    return parsed<OpenCommand>(text, OpenCommandParser{}, stop);
}

DisplayCommand shown(const std::string& text, std::size_t* stop = nullptr) {
    return parsed<DisplayCommand>(text, DisplayCommandParser{}, stop);
}

// Returns an empty string when the text parses after all. The searches for a message then fail as
// well, so an accepted text can't pass for a refused one.
std::string parse_failure(const std::string& text) {
    auto command = parse(text);
    EXPECT_FALSE(command) << text;
    return command ? std::string() : command.error().message;
}

TEST(OpenCommandTest, ReadsTheTableAndItsOptions) {
    const OpenCommand plain = open("OPEN \"catalogue 7\" PRIMARY");
    EXPECT_EQ(plain.target, "catalogue 7");
    EXPECT_EQ(plain.table_type, TableType::Primary);
    EXPECT_EQ(open("OPEN [My Table] SECONDARY").target, "My Table");
    EXPECT_EQ(open("open Sales").table_type, std::nullopt);

    // Numbers are fitted to the field and not refused: 2.9 loses its fraction and becomes 2, and
    // 5000000000, above the 32-bit maximum of 4294967295, is held at that maximum.
    const OpenCommand limits = open("OPEN t SKIP 2.9 BUFFERLENGTH 5000000000 DBASE CRLF");
    EXPECT_EQ(limits.skip, 2u);
    EXPECT_EQ(limits.buffer_length, std::numeric_limits<std::uint32_t>::max());
    EXPECT_TRUE(limits.dbase && limits.crlf);

    // RELATION is accepted when INDEX stands beside it, in either order. Without INDEX it is an
    // error, as the failures below show.
    EXPECT_EQ(open("OPEN t RELATION r INDEX i").relation, "r");
    EXPECT_EQ(open("OPEN t INDEX i RELATION 'r'").index, "i");
    EXPECT_EQ(open("OPEN t FORMAT f INDEX i").format, "f");

    // A repeated option, the second table type, or FORMAT after another option ends the command.
    struct Stop {
        const char* text;
        std::size_t stop;
    } stops[] = {{"OPEN t PRIMARY SECONDARY", 3},
                 {"OPEN t INDEX i FORMAT f", 4},
                 {"OPEN t DBASE DBASE", 3},
                 {"OPEN t SKIP 1 COUNT", 4}};
    // The position tells where reading ended. In "OPEN t INDEX i FORMAT f" four tokens are read,
    // so the stop is 4, the place of FORMAT.
    for (const auto& s : stops) {
        std::size_t stop = 0;
        open(s.text, &stop);
        EXPECT_EQ(stop, s.stop) << s.text;
    }

    struct Failure {
        const char* text;
        const char* message;
    } failures[] = {
        {"OPEN", "OPEN needs a table name"},
        {"OPEN 12", "Expect a table name"},
        {"OPEN FIELDS", "Expect a table name"},
        {"OPEN t RELATION r", "Invalid relation usage"},
        {"OPEN t FORMAT", "OPEN needs a name or a quoted text after FORMAT"},
        {"OPEN t SKIP x", "Expect a number"},
    };
    // Messages are matched as a part of the error text, so words around them may change without
    // breaking the test.
    for (const auto& f : failures) {
        EXPECT_NE(parse_failure(f.text).find(f.message), std::string::npos)
            << f.text << ": " << parse_failure(f.text);
    }
}

TEST(OpenCommandTest, OptionsTextIsTheRecordAsWritten) {
    EXPECT_EQ(open_command_planner::options_text(open("OPEN 't1' PRIMARY")),
              "OpenCommand { target: \"t1\", format: None, buffer_length: None, crlf: false, dbase: false, "
              "index: None, table_type: Some(Primary), skip: None, relation: None }");
    // The options are written here in a different order from the record's. The text keeps the
    // record's own order, so DBASE, typed last, comes out before index. The quote and the
    // backslash in the name a"b\c each gain a backslash.
    EXPECT_EQ(
        open_command_planner::options_text(
            open("OPEN 'a\"b\\c' FORMAT x BUFFERLENGTH 9 CRLF INDEX i SECONDARY SKIP 1 RELATION r DBASE")),
        "OpenCommand { target: \"a\\\"b\\\\c\", format: Some(\"x\"), buffer_length: Some(9), crlf: true, "
        "dbase: true, index: Some(\"i\"), table_type: Some(Secondary), skip: Some(1), relation: Some(\"r\") "
        "}");
}

// The third argument is the resolved table name, and it is what gets stored: "OPEN a" with "A"
// gives "A". The session passed in is left as it was and a new pair is returned, which is why
// first can be reused.
TEST(OpenCommandTest, OpenedMovesThePrimaryToSecondary) {
    using open_command_planner::opened;
    const SessionTables first = opened({}, open("OPEN a"), "A");
    EXPECT_EQ(first, (SessionTables{"A", std::nullopt}));
    EXPECT_EQ(opened(first, open("OPEN b"), "B"), (SessionTables{"B", "A"}));
    EXPECT_EQ(opened(first, open("OPEN b SECONDARY"), "B"), (SessionTables{"A", "B"}));
    // Opening the current primary again still moves it down, so A fills both places and the former
    // secondary C is dropped.
    EXPECT_EQ(opened(SessionTables{"A", "C"}, open("OPEN a PRIMARY"), "A"), (SessionTables{"A", "A"}));
    EXPECT_EQ(opened({}, open("OPEN b SECONDARY"), "B"), (SessionTables{std::nullopt, "B"}));
}

// A word that is no known choice becomes a Name, even an empty quoted one. Quoting does not
// prevent a match with a known word, since 'time' still gives DateTime, and case is ignored for
// date and Time.
TEST(DisplayCommandTest, ReadsOneChoice) {
    struct Case {
        const char* text;
        DisplayCommand command;
    } cases[] = {
        {"DISPLAY", display::Overview{}},
        {"DISPLAY PRIMARY", display::Table{TableType::Primary}},
        {"DISPLAY SECONDARY", display::Table{TableType::Secondary}},
        {"DISPLAY FIELDS", display::Fields{}},
        {"DISPLAY OPEN", display::Open{}},
        {"DISPLAY HISTORY", display::History{}},
        {"DISPLAY RELATION", display::Relation{}},
        {"DISPLAY VARIABLES", display::Variables{}},
        {"DISPLAY VERSION", display::Version{}},
        {"DISPLAY date", display::DateTime{}},
        {"DISPLAY Time", display::DateTime{}},
        {"DISPLAY 'time'", display::DateTime{}},
        {"DISPLAY space", display::Free{}},
        {"DISPLAY FREE", display::Free{}},
        {"DISPLAY count1", display::Name{"count1"}},
        {"DISPLAY ''", display::Name{""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.text), c.command) << c.text;
    }
    // The parser takes one choice and leaves COUNT unread at position 2. Only the parse of the
    // whole text turns such a leftover into an error, as with "DISPLAY VERSION x" below.
    std::size_t stop = 0;
    shown("DISPLAY FIELDS COUNT", &stop);
    EXPECT_EQ(stop, 2u);
    EXPECT_NE(parse_failure("DISPLAY 5")
                  .find("Expect FIELDS, OPEN, PRIMARY, SECONDARY, HISTORY, VARIABLES or a table name"),
              std::string::npos);
    EXPECT_NE(parse_failure("DISPLAY VERSION x").find("Unexpected trailing token"), std::string::npos);
}

// The table's columns are deliberately not in alphabetical order, so a listing that sorted them by
// name would be noticed.
class DisplayListing : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.exec("CREATE TABLE sales (Region VARCHAR, Amount DOUBLE, Vendor VARCHAR, Id BIGINT)");
    }

    analytics::testing::Engine engine;
};

TEST_F(DisplayListing, ShowsTheSession) {
    using display_command_planner::listing;
    using display_command_planner::ListingInput;
    // Listing SQL carries a row number column for its order. The wrapper sorts by that column and
    // leaves it out of the result, so the expected rows hold just the visible cells, in listing
    // order.
    const auto listed = [this](const DisplayCommand& command, const ListingInput& input) {
        const std::string rn = analytics::plan::WorkingNames().rn();
        return engine.rows("SELECT * EXCLUDE (" + rn + ") FROM (" + listing(command, input) + ") ORDER BY " +
                           rn);
    };
    ListingInput input;
    // The three values are primary table, secondary table and options text. The apostrophe has to
    // survive being written into SQL, and a missing secondary must come back as NULL while empty
    // options stay an empty string.
    input.session = {"it's", std::nullopt, ""};
    EXPECT_EQ(listed(display::Open{}, input), (Rows{{"it's", std::nullopt, ""}}));
    input.session = {"Sales", "Other", "OpenCommand { target: \"x\" }"};
    EXPECT_EQ(listed(display::Open{}, input), (Rows{{"Sales", "Other", "OpenCommand { target: \"x\" }"}}));
    EXPECT_EQ(listed(display::Relation{}, input), (Rows{{"OpenCommand { target: \"x\" }"}}));

    input.columns = engine.columns("sales");
    EXPECT_EQ(listed(display::Fields{}, input),
              (Rows{{"Region", "VARCHAR"}, {"Amount", "DOUBLE"}, {"Vendor", "VARCHAR"}, {"Id", "BIGINT"}}));

    EXPECT_EQ(listed(display::Variables{}, input), Rows{});
    // With no variables the listing has no rows but must still have its columns. This reads the
    // SQL without the wrapper, so the row number column shows too.
    EXPECT_EQ(engine.rows("SELECT column_name FROM (DESCRIBE " + listing(display::Name{"x"}, input) + ")"),
              (Rows{{"__tessra_rn"}, {"NAME"}, {"VALUE"}, {"TYPE"}}));
    input.variables = {{"COUNT1", "7", "number"}, {"O'K", "a'b", "text"}};
    EXPECT_EQ(listed(display::Variables{}, input), (Rows{{"COUNT1", "7", "number"}, {"O'K", "a'b", "text"}}));
    // The lookup finds COUNT1 from "count1", so case does not matter. An unknown name gives no
    // rows and not an error.
    EXPECT_EQ(listed(display::Name{"count1"}, input), (Rows{{"COUNT1", "7", "number"}}));
    EXPECT_EQ(listed(display::Name{"total1"}, input), Rows{});

    // Version and clock values differ between runs, so only the single row is checked.
    EXPECT_EQ(listed(display::Version{}, input).size(), 1u);
    EXPECT_EQ(listed(display::DateTime{}, input).size(), 1u);
    input.free_bytes = 12345;
    EXPECT_EQ(listed(display::Free{}, input), (Rows{{"12345"}}));
    EXPECT_TRUE(display_command_planner::shows_table(display::Overview{}));
    EXPECT_FALSE(display_command_planner::shows_table(display::Fields{}));

    // A bare file name with no directory part must still give a figure, while a path in a
    // directory that doesn't exist must fail.
    auto space = display_command_planner::free_bytes("folder.db");
    ASSERT_TRUE(space);
    EXPECT_GT(*space, 0u);
    EXPECT_FALSE(display_command_planner::free_bytes("/no/such/dir/folder.db"));
}

} // namespace
