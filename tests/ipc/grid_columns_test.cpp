// "check_column_type", "change_column_type" and "rename_column" through the Dispatcher.
#include "grid_fixture.hpp"
#include "store/catalog.hpp"

namespace {

using namespace grid_testing;

// Gives each test a "sales" table whose text column mixes convertible, unconvertible and null
// values, and helpers that look at the outcome from three sides: the reply, the events and the
// catalogue.
class Columns : public GridCommands {
  protected:
    void SetUp() override {
        GridCommands::SetUp();
        // For a change to integer, "12" and "7.0" convert, "n/a" is lost and null has nothing to
        // lose. The quantities 1 to 4 also serve as days of a month in the date conversion.
        make_table("sales", {{"Amount", "text"}, {"region", "text"}, {"qty", "integer"}},
                   Json::array({{{"Amount", "12"}, {"region", "North"}, {"qty", "1"}},
                                {{"Amount", "n/a"}, {"region", "South"}, {"qty", "2"}},
                                {{"Amount", "7.0"}, {"region", "North"}, {"qty", "3"}},
                                {{"Amount", nullptr}, {"region", "West"}, {"qty", "4"}}}));
        // Making the table may itself raise events, so their number is kept and changes() skips
        // that many.
        made_ = h.sink().payloads("tables-changed").size();
    }

    // The "tables-changed" events since the table was made.
    std::vector<Json> changes() {
        auto all = h.sink().payloads("tables-changed");
        return {all.begin() + static_cast<std::ptrdiff_t>(made_), all.end()};
    }

    // Count of events recorded before the test body starts, used as an offset into the sink's full
    // list.
    std::size_t made_ = 0;

    // Compares names exactly, so it also checks the stored spelling: asking for "Amount" fails if
    // the column was saved as "amount".
    std::string type_of(const Json& info, const std::string& column) {
        for (const auto& c : info["columns"]) {
            if (c["name"] == column) {
                return c["sql_type"];
            }
        }
        return "<missing>";
    }

    // Reads the id over a separate connection. A failed lookup gives an empty string, which the
    // caller has to check for before using it as a table.
    std::string catalogue_id() {
        auto conn = direct();
        auto info = catalog::table_info(conn, "sales");
        return info ? info->id : "";
    }
};

TEST_F(Columns, CheckCountsWhatTheChangeWouldLose) {
    // Column names are found regardless of case. The count is 1 for "n/a" alone; the null is not a
    // loss.
    auto check = call("check_column_type", {{"table", "sales"}, {"column", "AMOUNT"}, {"kind", "integer"}});
    ASSERT_TRUE(check.ok) << check.error();
    EXPECT_EQ(check.value["invalid_count"], 1);
    EXPECT_EQ(check.value["examples"], J(R"(["n/a"])"));

    // The check changed nothing.
    auto page = query("sales", {{"columns", {"Amount"}}});
    // The "7.0" still has its decimal, which shows that the column holds the original text.
    EXPECT_EQ(page.value["rows"], J(R"([["12"],["n/a"],["7.0"],[null]])"));
    EXPECT_TRUE(changes().empty());
}

TEST_F(Columns, ChangeConvertsInPlaceAndTellsTheInterface) {
    const std::string id = catalogue_id();
    ASSERT_FALSE(id.empty());
    // The table may be given by its catalogue id, yet the reply and the event below carry its
    // name.
    auto changed = call("change_column_type", {{"table", id}, {"column", "amount"}, {"kind", "integer"}});
    ASSERT_TRUE(changed.ok) << changed.error();
    EXPECT_EQ(changed.value["name"], "sales");
    EXPECT_EQ(type_of(changed.value, "Amount"), "BIGINT");
    // The unconvertible "n/a" turns into null, the very value the check command counts, and "7.0"
    // becomes the whole number 7.
    EXPECT_EQ(query("sales", {{"columns", {"amount"}}}).value["rows"], J(R"([["12"],[null],["7"],[null]])"));
    EXPECT_EQ(changes(), std::vector<Json>(
                             {{{"workspace_id", "workspace"}, {"folder_id", "audit"}, {"table", "sales"}}}));

    // Back to text, and a date with a format.
    changed = call("change_column_type", {{"table", "sales"}, {"column", "Amount"}, {"kind", "text"}});
    EXPECT_EQ(type_of(changed.value, "Amount"), "VARCHAR");
    // The format "%d" reads a day of the month alone, which the values 1 to 4 satisfy.
    changed = call("change_column_type",
                   {{"table", "sales"}, {"column", "qty"}, {"kind", "date"}, {"format", "%d"}});
    ASSERT_TRUE(changed.ok) << changed.error();
    EXPECT_EQ(type_of(changed.value, "qty"), "DATE");

    struct Case {
        Json more;
        std::string message;
    };
    // Table names and kinds are case-sensitive while column names are not: "Sales" and "Integer"
    // are refused, but "amount" was accepted above.
    const Case cases[] = {
        {{{"table", "sales"}, {"column", "nope"}, {"kind", "integer"}}, "Unknown column 'nope'"},
        {{{"table", "Sales"}, {"column", "qty"}, {"kind", "integer"}}, "Table 'Sales' not found"},
        {{{"table", "sales"}, {"column", "qty"}, {"kind", "Integer"}},
         "invalid args `kind` for command `change_column_type`: unknown variant `Integer`, expected one of "
         "`text`, `integer`, `number`, `currency`, `date`, `datetime`, `time`, `boolean`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("change_column_type", c.more).error(), c.message) << c.more.dump();
        // Both commands share the messages, except that an argument error names its command. The
        // expected text is therefore rebuilt from the first colon onward behind the other
        // command's name.
        EXPECT_EQ(call("check_column_type", c.more).error(),
                  c.message.starts_with("invalid args")
                      ? "invalid args `kind` for command `check_column_type`" +
                            c.message.substr(c.message.find(':'))
                      : c.message)
            << c.more.dump();
    }
    // Three conversions succeeded: to integer, to text and to date. The refusals and checks added
    // no event.
    EXPECT_EQ(changes().size(), 3u);
}

TEST_F(Columns, RenamesRefuseClashesIgnoringCase) {
    struct Case {
        std::string column;
        std::string new_name;
        std::string outcome; // the stored name afterwards, or the message
    };
    // The cases build on each other and must keep their order: "QTY" clashes only while qty still
    // has its old name, and the last case looks for the name that the one before it gave.
    const Case cases[] = {
        {"region", "  Region  ", "Region"}, // trimmed; a change of case alone is a rename
        {"REGION", "amount", "A column named 'amount' already exists"},
        {"region", "QTY", "A column named 'QTY' already exists"},
        {"region", " \t", "Column name cannot be empty"},
        {"nope", "x", "Unknown column 'nope'"},
        {"qty", "say \"hi\"", "say \"hi\""},
        {"say \"HI\"", "say \"hi\"", "say \"hi\""}, // unchanged: nothing to run
    };
    for (const auto& c : cases) {
        auto renamed =
            call("rename_column", {{"table", "sales"}, {"column", c.column}, {"new_name", c.new_name}});
        // The outcome serves as column name or as message, depending on the reply, so a wrong
        // result fails either way: an unexpected success finds "<missing>" and an unexpected
        // refusal differs from the name. The type check shows that a rename keeps the column's
        // type.
        if (renamed.ok) {
            EXPECT_EQ(type_of(renamed.value, c.outcome), c.outcome == "Region" ? "VARCHAR" : "BIGINT")
                << c.column;
        } else {
            EXPECT_EQ(renamed.error(), c.outcome) << c.column;
        }
    }
    // Reads through the new names, quotes included, to show that the data stayed with its columns:
    // the first record still has quantity 1 and region North.
    auto page = query("sales", {{"columns", {"say \"hi\"", "Region"}}, {"limit", 1}});
    EXPECT_EQ(page.value["columns"], J(R"(["say \"hi\"","Region"])"));
    EXPECT_EQ(page.value["rows"], J(R"([["1","North"]])"));
    // Every successful rename told the interface, the unchanged one too.
    EXPECT_EQ(changes().size(), 3u);
}

} // namespace
