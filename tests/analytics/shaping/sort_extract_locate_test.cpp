/*
 * Checks the commands that reorder, copy or search records: SORT, EXTRACT with its LIST spelling,
 * and LOCATE. The shared fixture plans each command text over the sales table, and its helpers run
 * the plan and return rows, one column or the column names. Record Ids run from 1 to 7 in input
 * order, so a list of Ids shows both which records were kept and their order. The starting row
 * passed to the helpers matters for NEXT, which counts from the current record, while FIRST counts
 * from the top of the table.
 */
#include <gtest/gtest.h>

#include "analytics/commands/types.hpp"
#include "shaping_engine.hpp"

namespace {

using analytics::testing::Row;
using analytics::testing::Rows;
using analytics::testing::ShapingTest;
namespace output = analytics::plan::output;

// Builds an expected column from text, because the engine's values are compared as optional
// strings, even for the BIGINT Id.
Row ids(std::initializer_list<const char *> values) {
    Row out;
    for (const char *value : values) {
        out.emplace_back(value);
    }
    return out;
}

TEST_F(ShapingTest, SortOrdersStablyByItsKeys) {
    struct Case {
        const char *text;
        Row ids;
    } cases[] = {
        // Equal amounts keep their input order; NULL sorts last either way.
        {"SORT ON Amount D", ids({"7", "5", "2", "6", "1", "3", "4"})},
        {"SORT ON Amount", ids({"1", "3", "2", "6", "5", "7", "4"})},
        {"SORT ON Region Amount D", ids({"7", "5", "1", "3", "2", "6", "4"})},
        {"SORT ON region, amount DESC", ids({"7", "5", "1", "3", "2", "6", "4"})},
        {"SORT ON ALL", ids({"1", "3", "5", "7", "2", "6", "4"})},
        {"SORT ON Amount * -1", ids({"7", "5", "2", "6", "1", "3", "4"})},
        {"SORT ON Amount FIELDS ALL", ids({"1", "3", "2", "6", "5", "7", "4"})},
        {"SORT ON Amount IF Amount > 100 FIRST 5", ids({"2", "5"})},
        {"SORT ON Amount D WHILE Region <> 'x' NEXT 3", ids({"5", "6", "4"})},
    };
    for (const auto &c : cases) {
        // Index 3 is the Id column. The current row 3, counted from 0, is Id 4, so NEXT 3 takes
        // Ids 4, 5 and 6 with amounts NULL, 1200 and 300, which sort descending as 5, 6, 4. FIRST
        // 5 limits the records looked at, not the matches: of Ids 1 to 5 only 2 and 5 exceed 100,
        // although 6 and 7 would match too.
        EXPECT_EQ(column(c.text, 3, 3), c.ids) << c.text;
    }
    // The scope is applied before the sort: FIRST 2 takes Ids 1 and 2, and the larger amount then
    // comes first. Without that order the two largest amounts, 2000 and 1200, would appear.
    EXPECT_EQ(rows("SORT ON Amount D FIELDS Vendor AS Supplier, Amount FIRST 2"),
              (Rows{{"B", "300"}, {"A", "50"}}));
    EXPECT_EQ(names("SORT ON Amount FIELDS Vendor AS Supplier, Amount"),
              (std::vector<std::string>{"Supplier", "Amount"}));
    // A second FIELDS clause replaces the first instead of adding to it.
    EXPECT_EQ(names("SORT ON Amount FIELDS Vendor FIELDS Amount"), (std::vector<std::string>{"Amount"}));

    auto planned = plan("SORT ON Amount TO Sorted APPEND OPEN LOCAL");
    ASSERT_TRUE(planned) << planned.error().to_string();
    EXPECT_EQ(planned->command, "SORT");
    EXPECT_EQ(std::get<output::Table>(planned->planned.output).table, "Sorted");
    EXPECT_TRUE(planned->append && planned->open);
}

TEST_F(ShapingTest, ExtractCopiesTheScope) {
    const Rows all = rows("EXTRACT");
    ASSERT_EQ(all.size(), 7u);
    // The record with the NULL amount is copied too, with its NULL kept.
    EXPECT_EQ(all[3], (Row{"West", std::nullopt, "D", "4"}));
    for (const char *text : {"EXTRACT RECORD", "EXTRACT FIELDS ALL", "list record"}) {
        EXPECT_EQ(rows(text), all) << text;
    }
    // LIST and EXTRACT must give the same rows for the same scope.
    EXPECT_EQ(rows("LIST RECORD IF Amount > 1000"), rows("EXTRACT RECORD IF Amount > 1000"));
    EXPECT_EQ(column("EXTRACT RECORD IF Amount > 100", 3), ids({"2", "5", "6", "7"}));
    EXPECT_EQ(column("EXTRACT RECORD FIRST 2", 3), ids({"1", "2"}));
    // The last of each scope clause counts.
    EXPECT_EQ(column("EXTRACT NEXT 2 IF Amount > 0", 3, 4), ids({"5", "6"}));

    EXPECT_EQ(names("EXTRACT FIELDS Vendor, Amount * 2 AS Double"),
              (std::vector<std::string>{"Vendor", "Double"}));
    const Rows doubled = rows("EXTRACT FIELDS Vendor, Amount * 2 AS Double IF Amount > 1000");
    ASSERT_EQ(doubled.size(), 2u);
    EXPECT_EQ(doubled[0][0], "E");
    // The second match is Id 7, so the value is 2000 * 2 = 4000. It is parsed as a number so that
    // the check does not depend on how the engine prints a DOUBLE.
    EXPECT_EQ(std::stod(doubled[1][1].value()), 4000.0);
    EXPECT_EQ(names("EXTRACT FIELDS Amount, Amount AS Amount2"),
              (std::vector<std::string>{"Amount", "Amount2"}));

    auto targeted = plan("EXTRACT RECORD TO Target APPEND");
    ASSERT_TRUE(targeted) << targeted.error().to_string();
    EXPECT_EQ(std::get<output::Table>(targeted->planned.output).table, "Target");
    EXPECT_TRUE(targeted->append);
    EXPECT_TRUE(plan("EXTRACT RECORD TO SCREEN"));
}

TEST_F(ShapingTest, LocateFindsOneRecord) {
    EXPECT_EQ(rows("LOCATE RECORD 1"), (Rows{{"1", "East", "50", "A", "1"}}));
    // A fractional record number drops its fraction: 2.7 finds record 2, not 3.
    EXPECT_EQ(rows("LOCATE RECORD 2.7"), (Rows{{"2", "West", "300", "B", "2"}}));
    EXPECT_EQ(rows("LOCATE RECORD 99"), Rows{});
    // A search that finds nothing still has its columns, with RECORD_NUMBER put before the source
    // fields.
    EXPECT_EQ(names("LOCATE RECORD 99"),
              (std::vector<std::string>{"RECORD_NUMBER", "Region", "Amount", "Vendor", "Id"}));
    struct Case {
        const char *text;
        std::uint64_t current_row;
        Row found;
    } cases[] = {
        {"LOCATE IF Amount > 1000", 0, ids({"5"})},
        {"LOCATE IF Amount > 1000 FIRST 4", 0, {}},
        {"LOCATE IF Amount > 1000 FIRST 4 FIRST 6", 0, ids({"5"})},
        // The record number counts from the table's start, also when the scope starts later.
        {"LOCATE IF Amount > 1000 NEXT 3", 5, ids({"7"})},
        {"LOCATE IF Amount > 1000 WHILE Amount <> 1200", 0, {}},
        {"LOCATE IF Region = 'West' WHILE Amount > 0", 0, ids({"2"})},
    };
    for (const auto &c : cases) {
        // Column 0 is RECORD_NUMBER, and an empty Row means nothing was found. The first amount
        // above 1000 is in record 5, so FIRST 4 misses it, while a later FIRST 6 replaces that
        // limit and reaches it. From row 5, NEXT 3 has only records 6 and 7 left and answers 7,
        // not 2. WHILE Amount <> 1200 ends the scan before record 5 can match.
        EXPECT_EQ(column(c.text, 0, c.current_row), c.found) << c.text;
    }
    auto planned = plan("LOCATE RECORD 3");
    ASSERT_TRUE(planned);
    // The output is still a table, but one without a name, as no TO was given.
    EXPECT_EQ(std::get<output::Table>(planned->planned.output).table, std::nullopt);
    EXPECT_FALSE(planned->append || planned->open || planned->file);
}

TEST_F(ShapingTest, Failures) {
    struct Case {
        const char *text;
        const char *message; // contained in the error
    } cases[] = {
        {"SORT", "Expect token: On"},
        {"SORT ON 5", "Expect Text, String or ALL"},
        {"SORT ON", "Expect Text, String or ALL"},
        {"SORT ON Amount IF Amount > 1 IF Id > 2", "unexpected token"},
        {"SORT ON Amout", "'Amout'"},
        {"SORT ON Amount FIELDS Vendr", "Vendr"},
        {"SORT ON Amount FIRST 2 NEXT 3", "Next"},
        {"EXTRACT FIELDS Amount, amount", "EXTRACT output name 'amount' is used twice; rename one with AS"},
        {"EXTRACT FIELDS Amount AS x, Vendor AS X",
         "EXTRACT output name 'X' is used twice; rename one with AS"},
        {"EXTRACT RECORD TO \"out.csv\"",
         "EXTRACT writes to a table: use TO <table name>, or leave TO out to view the result"},
        {"EXTRACT RECORD TO PRINT",
         "EXTRACT writes to a table: use TO <table name>, or leave TO out to view the result"},
        {"EXTRACT RECORD APPEND", "APPEND needs TO <table name>"},
        {"EXTRACT RECORD TO SCREEN APPEND", "APPEND needs TO <table name>"},
        {"EXTRACT FIELDS", "expected a field or table name"},
        {"EXTRACT IF Amount > 0 FIELDS Vendor", "Unexpected trailing token"},
        {"EXTRACT IF Vendor", "IF needs a condition"},
        {"LOCATE RECORD 0", "Record numbers start at 1"},
        {"LOCATE RECORD -4", "Expect a number"},
        {"LOCATE", "Expected key spec"},
        {"LOCATE Amount", "Expected key spec"},
        {"LOCATE RECORD", "Expect a number"},
        {"LOCATE RECORD 3 IF Amount > 1", "Unexpected trailing token"},
        {"LOCATE IF Amount > 1 FIRST 2 NEXT 2", "Use only FIRST or NEXT"},
    };
    for (const auto &c : cases) {
        // Only a part of the message is compared, so a case can name just the token or field that
        // matters.
        EXPECT_NE(failure(c.text).find(c.message), std::string::npos) << c.text << ": " << failure(c.text);
    }
}

} // namespace
