// "execute_query" and "distinct_values" through the Dispatcher, on tables made from rows.
#include <chrono>
#include <thread>

#include "grid_fixture.hpp"

namespace {

using namespace grid_testing;
using Records = std::vector<std::uint64_t>;

// One row per column kind, and a last row of NULLs.
class Ledger : public GridCommands {
  protected:
    // The base step runs first because it creates the folder that the table goes into. Every value
    // is passed as a string or null and the column kind decides its type. The rows become records
    // 1 to 5 in this order, and the tests below expect those numbers.
    void SetUp() override {
        GridCommands::SetUp();
        const std::vector<std::pair<std::string, std::string>> columns{
            {"txt", "text"}, {"num", "integer"}, {"amt", "number"}, {"cur", "currency"},
            {"day", "date"}, {"at", "datetime"}, {"tm", "time"},    {"flag", "boolean"}};
        // Some rows are there for edge cases: record 3 has a percent sign and a negative amount,
        // record 4 has text of spaces only, a leap day and midnight, and record 5 is NULL
        // throughout. Changing or reordering a row changes the expected lists below.
        const Json rows = Json::array({
            {{"txt", "Alpha"},
             {"num", "10"},
             {"amt", "1.5"},
             {"cur", "10.25"},
             {"day", "2024-01-15"},
             {"at", "2024-01-15 08:30:00"},
             {"tm", "08:30:00"},
             {"flag", "true"}},
            {{"txt", "beta_x"},
             {"num", "20"},
             {"amt", "2.5"},
             {"cur", "20.50"},
             {"day", "2024-02-20"},
             {"at", "2024-02-20 12:00:00"},
             {"tm", "12:00:00"},
             {"flag", "false"}},
            {{"txt", "Gamma%"},
             {"num", "30"},
             {"amt", "-3.25"},
             {"cur", "30.75"},
             {"day", "2023-12-31"},
             {"at", "2023-12-31 23:59:59"},
             {"tm", "23:59:59"},
             {"flag", "true"}},
            {{"txt", "  "},
             {"num", "13"},
             {"amt", "13"},
             {"cur", "1.24"},
             {"day", "2024-02-29"},
             {"at", "2024-02-29 00:00:00"},
             {"tm", "00:00:00"},
             {"flag", "false"}},
            {{"txt", nullptr},
             {"num", nullptr},
             {"amt", nullptr},
             {"cur", nullptr},
             {"day", nullptr},
             {"at", nullptr},
             {"tm", nullptr},
             {"flag", nullptr}},
        });
        make_table("ledger", columns, rows);
    }
};

// Each condition is sent alone, wrapped by where() in an "and" group. records() also checks that
// the total equals the number of records returned, so a case must fit on one page.
TEST_F(Ledger, EveryOperatorOnEveryColumnClass) {
    struct Case {
        Json condition;
        Records expected;
    };
    // A missing value with "eq" selects the NULL row, while a null inside an "in" list is dropped,
    // so record 5 is not matched there. "between" takes its bounds in either order: c and a give a
    // to c, which holds "alpha" and "beta_x" but not "gamma%", and the spaces of record 4 sort
    // below a. "contains" and "startsWith" on numbers and dates work on their text, so "3" finds
    // both 30 and 13.
    const Case cases[] = {
        // Text compares lower-cased; "neq" and "notIn" keep the NULL row.
        {leaf("txt", "eq", "alpha"), {1}},
        {leaf("txt", "neq", "ALPHA"), {2, 3, 4, 5}},
        {leaf("txt", "eq"), {5}},
        {leaf("txt", "gt", "b"), {2, 3}},
        {leaf_values("txt", "between", {"c", "a"}), {1, 2}},
        {leaf_values("txt", "in", {"ALPHA", nullptr, "gamma%"}), {1, 3}},
        {leaf_values("txt", "notIn", {"alpha"}), {2, 3, 4, 5}},
        {leaf("txt", "contains", "A_"), {2}},
        {leaf("txt", "notContains", "%"), {1, 2, 4, 5}},
        {leaf("txt", "startsWith", "ga"), {3}},
        {leaf("txt", "endsWith", "X"), {2}},
        {leaf("txt", "isBlank"), {4, 5}},
        {leaf("txt", "isNull"), {5}},
        {leaf("txt", "isNotNull"), {1, 2, 3, 4}},
        // Integers compare with the value as typed: 12.5 is neither 12 nor 13.
        {leaf("num", "gt", 12.5), {2, 3, 4}},
        {leaf("num", "eq", 12.5), {}},
        {leaf("num", "neq", "12.5"), {1, 2, 3, 4, 5}},
        {leaf("num", "lte", "13"), {1, 4}},
        {leaf_values("num", "between", {30, 13}), {2, 3, 4}},
        {leaf_values("num", "in", {10, "13.0", nullptr}), {1, 4}},
        {leaf_values("num", "notIn", {10}), {2, 3, 4, 5}},
        {leaf("num", "contains", "3"), {3, 4}},
        {leaf("amt", "lt", 0), {3}},
        {leaf("amt", "gte", "2.5"), {2, 4}},
        // Currency holds cents: 1.239 is not 1.24.
        {leaf("cur", "eq", "1.239"), {}},
        {leaf("cur", "eq", "1.24"), {4}},
        {leaf("cur", "gt", "20.499"), {2, 3}},
        {leaf("day", "gte", "2024-02-01"), {2, 4}},
        {leaf("day", "eq", "2024-02-29"), {4}},
        {leaf("day", "startsWith", "2024"), {1, 2, 4}},
        {leaf("at", "lt", "2024-01-15 08:30:01"), {1, 3}},
        {leaf_values("tm", "between", {"12:00:00", "00:00:00"}), {1, 2, 4}},
        {leaf("flag", "isTrue"), {1, 3}},
        {leaf("flag", "isFalse"), {2, 4}},
        {leaf("flag", "eq", true), {1, 3}},
        {leaf("flag", "isBlank"), {5}},
    };
    // The lists are compared as vectors, so an unsorted query must also return its records in
    // table order.
    for (const auto& c : cases) {
        EXPECT_EQ(records("ledger", where(c.condition)), c.expected) << c.condition.dump();
    }

    // Groups nest; "or" joins, an empty group adds nothing.
    const Json nested = {
        {"filter_group",
         {{"logic", "or"},
          {"conditions",
           Json::array({leaf("num", "eq", 10),
                        {{"logic", "and"},
                         {"conditions", Json::array({leaf("flag", "isFalse"), leaf("amt", "gt", 5)})}},
                        {{"logic", "and"}}})}}}};
    // The first leaf gives record 1. Of the False rows 2 and 4, only record 4 has an amount above
    // 5, 13 against 2.5. If the empty "and" group counted as true, the "or" would let all five
    // records through.
    EXPECT_EQ(records("ledger", nested), (Records{1, 4}));

    // The simple filters: case-sensitive on text, NULLs never match "!=".
    EXPECT_EQ(records("ledger", {{"filters", {{"txt", {{"condition", "=="}, {"value", "alpha"}}}}}}),
              Records{});
    // The column is found although it is written in capitals. Record 5 is missing here, whereas
    // "neq" in a filter group returned it.
    EXPECT_EQ(records("ledger", {{"filters", {{"TXT", {{"condition", "!="}, {"value", "Alpha"}}}}}}),
              (Records{2, 3, 4}));
    // The value is not rounded to an integer first: 13, 20 and 30 are above 12.5 and 10 is not.
    EXPECT_EQ(records("ledger", {{"filters", {{"num", {{"condition", ">"}, {"value", "12.5"}}}}}}),
              (Records{2, 3, 4}));
    // With "==", an empty value on a currency column selects the NULL row instead of being refused
    // as a bad number.
    EXPECT_EQ(records("ledger", {{"filters", {{"cur", {{"condition", "=="}, {"value", ""}}}}}}), Records{5});
    EXPECT_EQ(records("ledger", {{"filters", {{"day", {{"condition", "contains"}, {"value", "-02-"}}}}}}),
              (Records{2, 4}));
}

// Besides the wording, the cases fix when a filter is refused at all: a bad value gives an error,
// not an empty page.
TEST_F(Ledger, RefusedFiltersNameTheValueTheTypeAndTheColumn) {
    struct Case {
        Json model;
        std::string message;
    };
    // Messages use the column's declared spelling, so "DAY" is reported as 'day', and the database
    // type, so an integer column is BIGINT. An empty string is a missing value for "gt" and "neq"
    // but an invalid one inside "between". An "in" list holding just null is empty once the null
    // is dropped. A negative limit and an unknown operator are refused while the arguments are
    // being decoded, hence the different form of those messages.
    const Case cases[] = {
        {where(leaf("num", "eq", "abc")), "'abc' is not a valid BIGINT value for column 'num'"},
        {where(leaf("DAY", "gt", "tomorrow")), "'tomorrow' is not a valid DATE value for column 'day'"},
        {where(leaf_values("cur", "in", {"1", "x"})),
         "'x' is not a valid DECIMAL(18,2) value for column 'cur'"},
        {where(leaf_values("num", "between", {"1", ""})), "'' is not a valid BIGINT value for column 'num'"},
        {where(leaf("num", "eq", "1e-40")), "'1e-40' is not a valid BIGINT value for column 'num'"},
        {where(leaf_values("num", "between", {"1"})), "'between' on 'num' needs exactly two values"},
        {where(leaf_values("txt", "in", {nullptr})), "'in' on 'txt' needs at least one value"},
        {where(leaf("txt", "notIn")), "'notIn' on 'txt' needs at least one value"},
        {where(leaf("txt", "isTrue")), "'txt' is not a True/False column"},
        {where(leaf("amt", "gt", "")), "Filter 'compare' on 'amt' needs a value"},
        {where(leaf("txt", "neq", "")), "Filter 'neq' on 'txt' needs a value"},
        {where(leaf("txt", "contains")), "Filter 'text match' on 'txt' needs a value"},
        {where(leaf("nope", "isNull")), "Unknown column 'nope'"},
        {{{"filters", {{"num", {{"condition", ">"}}}}}}, "Filter on 'num' needs a value"},
        {{{"sort", {{{"field", "nope"}, {"direction", "asc"}}}}}, "Unknown column 'nope'"},
        {{{"columns", {"txt", "nope"}}}, "Unknown column 'nope'"},
        {{{"limit", -1}},
         "invalid args `query_model` for command `execute_query`: invalid value: integer `-1`, expected u64"},
        {{{"filter_group",
           {{"logic", "and"}, {"conditions", {{{"column", "num"}, {"operator", "equals"}}}}}}},
         "invalid args `query_model` for command `execute_query`: data did not match any variant of untagged "
         "enum FilterNode"},
    };
    // Both the flag and the text are checked, and the model is printed because the cases share
    // these lines.
    for (const auto& c : cases) {
        auto page = query("ledger", c.model);
        EXPECT_FALSE(page.ok) << c.model.dump();
        EXPECT_EQ(page.error(), c.message) << c.model.dump();
    }
    // Table names are matched with their case, unlike column names: the table here is "ledger".
    EXPECT_EQ(query("Ledger", Json::object()).error(), "Table 'Ledger' not found");
}

TEST_F(GridCommands, SearchMatchesWildcardsLiterally) {
    // The notes come in pairs in which the second would also match if the special character of the
    // first were taken as a pattern or dropped: "50%" and "500", "a_b" and "axb", "back\slash" and
    // "backslash".
    make_table("notes", {{"note", "text"}, {"n", "integer"}},
               Json::array({{{"note", "50%"}, {"n", "1"}},
                            {{"note", "500"}, {"n", "2"}},
                            {{"note", "a_b"}, {"n", "3"}},
                            {{"note", "axb"}, {"n", "2024"}},
                            {{"note", "back\\slash"}, {"n", "5"}},
                            {{"note", "backslash"}, {"n", "6"}}}));
    EXPECT_EQ(records("notes", {{"search", "50%"}}), Records{1});
    // The search text is trimmed and compared without regard to case, so " A_B " finds "a_b". An
    // underscore acting as a wildcard would bring in record 4 as well.
    EXPECT_EQ(records("notes", {{"search", " A_B "}}), Records{3});
    // The C++ literal is a single backslash, which must not be lost as an escape character.
    EXPECT_EQ(records("notes", {{"search", "\\"}}), Records{5});
    // Only text columns are searched while there are any.
    EXPECT_EQ(records("notes", {{"search", "2024"}}), Records{});
    // White space alone is no search: the unfiltered path counts the whole table.
    EXPECT_EQ(records("notes", {{"search", " \t"}}), (Records{1, 2, 3, 4, 5, 6}));

    // With no text column in the table, the search falls back to the others: record 1 matches
    // through its date and record 2 through its integer.
    make_table("numbers", {{"day", "date"}, {"n", "integer"}},
               Json::array({{{"day", "2024-03-01"}, {"n", "1"}}, {{"day", "2023-03-01"}, {"n", "2024"}}}));
    EXPECT_EQ(records("numbers", {{"search", "2024"}}), (Records{1, 2}));
}

// The table has 5,001 rows, one more than a page may hold, so the page limit and the last row
// beyond it can both be tested.
TEST_F(GridCommands, SortAndPaging) {
    Json rows = Json::array();
    // Row i becomes record i + 1. The keys 0, 1 and 2 repeat in turn, 1,667 times each, and row 7
    // alone has a NULL in s.
    for (int i = 0; i < 5001; ++i) {
        rows.push_back(
            {{"k", std::to_string(i % 3)}, {"s", i == 7 ? Json(nullptr) : Json("v" + std::to_string(i))}});
    }
    make_table("many", {{"k", "integer"}, {"s", "text"}}, rows);

    // The rows with k = 2 are i = 2, 5, 8, 11 and so on. Offset 1 skips v2, so the page starts at
    // v5, which is record 6.
    auto page = query("many", {{"sort", {{{"field", "K"}, {"direction", "desc"}}}},
                               {"offset", 1},
                               {"limit", 3},
                               {"columns", {"S", "k"}}});
    ASSERT_TRUE(page.ok) << page.error();
    // Columns come back in the order asked for, but in their declared spelling.
    EXPECT_EQ(page.value["columns"], J(R"(["s","k"])"));
    // k = 2 first; ties keep the table's order.
    EXPECT_EQ(page.value["rows"], J(R"([["v5","2"],["v8","2"],["v11","2"]])"));
    EXPECT_EQ(page.value["record_numbers"], J("[6,9,12]"));
    EXPECT_EQ(page.value["total_count"], 5001);

    // NULLs sort last in either direction.
    page = query("many",
                 {{"sort", {{{"field", "s"}, {"direction", "asc"}}}}, {"offset", 5000}, {"columns", {"s"}}});
    // The 5,000 rows with text fill positions 0 to 4999, so offset 5000 leaves just the NULL row.
    EXPECT_EQ(page.value["rows"], J("[[null]]"));

    // At most 5,000 rows a page; a limit of 0 still counts.
    EXPECT_EQ(query("many", {{"limit", 10000}}).value["rows"].size(), 5000u);
    EXPECT_EQ(query("many", {{"limit", 10000}, {"search", "v"}}).value["rows"].size(), 5000u);
    page = query("many", {{"limit", 0}, {"filters", {{"k", {{"condition", "=="}, {"value", "1"}}}}}});
    EXPECT_EQ(page.value["rows"], Json::array());
    // The total counts the rows that pass the filter, not those on the page: 5,001 rows over three
    // keys give 1,667.
    EXPECT_EQ(page.value["total_count"], 1667);

    // Offsets past the signed 64-bit range: an empty page, on the row-id path and the filtered one.
    for (const Json& model :
         {Json{{"offset", 18446744073709551615ull}},
          Json{{"offset", 9223372036854775808ull}, {"sort", {{{"field", "k"}, {"direction", "asc"}}}}}}) {
        // The offsets are 2^64 - 1 and 2^63, the largest unsigned value and the first one that a
        // signed 64-bit integer cannot hold. Neither may turn into a negative offset or an error,
        // and the total must still be right.
        page = query("many", model);
        ASSERT_TRUE(page.ok) << page.error();
        EXPECT_EQ(page.value["rows"], Json::array());
        EXPECT_EQ(page.value["total_count"], 5001);
    }
}

// Rows removed outside the application leave gaps in the row ids: pages must still hold the rows
// at their positions, and the last rows must stay reachable.
TEST_F(GridCommands, PagesStayWholeWhenRowsWereDeletedElsewhere) {
    // Row i holds n = i and becomes record i + 1, so a record number shows which original row came
    // back.
    Json rows = Json::array();
    for (int i = 0; i < 10; ++i) {
        rows.push_back({{"n", std::to_string(i)}});
    }
    make_table("gappy", {{"n", "integer"}}, rows);
    // This read has to come before the deletion: anything the program remembers about the row ids
    // from here on is out of date afterwards.
    ASSERT_TRUE(query("gappy", {{"offset", 0}, {"limit", 10}}).ok); // read while the ids were whole
    // The deletion goes through the test's own connection, so no command learns of it.
    ASSERT_TRUE(direct().execute("DELETE FROM gappy WHERE n IN (2, 3)"));

    // The rows left are 0, 1, 4, 5, 6, 7, 8 and 9. Skipping four positions gives 6, while taking
    // the offset for a row id would start at 4. Record numbers keep their gaps, so n = 6 is still
    // record 7.
    auto page = query("gappy", {{"offset", 4}, {"limit", 10}});
    ASSERT_TRUE(page.ok) << page.error();
    EXPECT_EQ(page.value["total_count"], 8);
    EXPECT_EQ(page.value["rows"], J(R"([["6"],["7"],["8"],["9"]])"));
    EXPECT_EQ(page.value["record_numbers"], J("[7,8,9,10]"));

    // Rows added back to the same count do not fill the gaps: the new rows come last.
    ASSERT_TRUE(direct().execute("INSERT INTO gappy VALUES (10), (11)"));
    // The table now holds 0, 1 and 4 to 11, so position 6 is n = 8. A row count of ten, the same
    // as at the start, does not show that the ids are whole again.
    page = query("gappy", {{"offset", 6}, {"limit", 10}});
    ASSERT_TRUE(page.ok) << page.error();
    EXPECT_EQ(page.value["total_count"], 10);
    EXPECT_EQ(page.value["rows"], J(R"([["8"],["9"],["10"],["11"]])"));
}

// The engine stores rows in blocks of 122,880 and reads blocks in parallel: pages that cross a
// block boundary must still come in table order, with and without gaps in the row ids.
TEST_F(GridCommands, PagesAcrossStorageBlocksComeInTableOrder) {
    // Each n equals its row id, so one number gives both the expected cell and, plus one, the
    // expected record number, even after deletions.
    ASSERT_TRUE(direct().execute("CREATE TABLE blocks AS SELECT i AS n FROM range(300000) r(i)"));
    // Reads an unsorted page of up to 500 rows and compares it with the expected values one by
    // one. The size is checked first, since the loop indexes the page by the expected length. The
    // trace adds the offset to a failure.
    const auto expect_run = [&](std::uint64_t offset, const std::vector<std::int64_t>& expected) {
        SCOPED_TRACE(offset);
        auto page = query("blocks", {{"offset", offset}, {"limit", 500}});
        ASSERT_TRUE(page.ok) << page.error();
        const Json& rows = page.value["rows"];
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(rows[i][0], std::to_string(expected[i])) << "row " << i;
            ASSERT_EQ(page.value["record_numbers"][i], expected[i] + 1) << "row " << i;
        }
    };
    // Works out the expected page without the database by walking n upwards and counting the rows
    // that keep accepts. Fewer than count values come back when the table ends first.
    const auto kept = [](std::int64_t from, std::size_t count, auto keep) {
        std::vector<std::int64_t> out;
        std::int64_t position = 0;
        for (std::int64_t n = 0; n < 300000 && out.size() < count; ++n) {
            // The position moves on only for kept rows, because && skips the increment for the
            // others. With n = 7 removed and from = 7, the rows 0 to 6 take positions 0 to 6 and
            // the first result is 8.
            if (keep(n) && position++ >= from) {
                out.push_back(n);
            }
        }
        return out;
    };
    const auto all = [](std::int64_t) { return true; };
    // The pages from 122700 and 245500 run across the block boundaries at 122,880 and 245,760. The
    // one from 299800 meets the end of the table and holds 200 rows.
    for (std::uint64_t offset : {0ULL, 122700ULL, 245500ULL, 299800ULL}) {
        expect_run(offset, kept(static_cast<std::int64_t>(offset), 500, all));
    }

    // Removes one row in every thousand, 300 in all, so 299,700 remain and each block has gaps.
    ASSERT_TRUE(direct().execute("DELETE FROM blocks WHERE n % 1000 = 7"));
    const auto survivors = [](std::int64_t n) { return n % 1000 != 7; };
    // The offsets are lower because positions now lag behind the values: position 122600 is n =
    // 122723, as 123 rows before it are gone. The middle two pages therefore still cross the
    // boundaries, and the last one holds 300 rows.
    for (std::uint64_t offset : {0ULL, 122600ULL, 245300ULL, 299400ULL}) {
        expect_run(offset, kept(static_cast<std::int64_t>(offset), 500, survivors));
    }
}

// Pins down that a total for a filtered or sorted query is remembered and may lag behind the table
// until a command changes the folder. The first two queries fill the cache, so they must run
// before the direct insert.
TEST_F(GridCommands, FilteredTotalsComeFromTheCacheUntilTheFolderChanges) {
    make_table("t", {{"k", "text"}}, Json::array({{{"k", "a"}}, {{"k", "a"}}, {{"k", "b"}}}));
    const Json filtered = where(leaf("k", "eq", "a"));
    const Json sorted = {{"sort", {{{"field", "k"}, {"direction", "asc"}}}}};
    EXPECT_EQ(query("t", filtered).value["total_count"], 2);
    EXPECT_EQ(query("t", sorted).value["total_count"], 3);

    // A change the commands never hear of: the cached totals still answer, the row count does not.
    ASSERT_TRUE(direct().execute("INSERT INTO t VALUES ('a')"));
    // The true counts are now 3 and 4. The old answers show that these totals were not counted
    // again.
    EXPECT_EQ(query("t", filtered).value["total_count"], 2);
    EXPECT_EQ(query("t", sorted).value["total_count"], 3);
    // An empty model has neither filter nor sort and takes the current row count.
    EXPECT_EQ(query("t", Json::object()).value["total_count"], 4);

    // A check changes nothing and keeps them; a rename, even to the same name, drops them.
    ASSERT_TRUE(call("check_column_type", {{"table", "t"}, {"column", "k"}, {"kind", "integer"}}).ok);
    EXPECT_EQ(query("t", filtered).value["total_count"], 2);
    ASSERT_TRUE(call("rename_column", {{"table", "t"}, {"column", "k"}, {"new_name", "k"}}).ok);
    // The rename dropped both totals, so the row inserted earlier shows up only now.
    EXPECT_EQ(query("t", filtered).value["total_count"], 3);
    EXPECT_EQ(query("t", sorted).value["total_count"], 4);

    // A deleted folder leaves no totals behind.
    EXPECT_GT(h.state()->counts.size(), 0u);
    // The check for a filled cache just before this matters: without it, a size of zero afterwards
    // would prove nothing.
    ASSERT_TRUE(h.call("delete_folder", args().dump()).ok);
    EXPECT_EQ(h.state()->counts.size(), 0u);
}

// Sets up the same table name and the same filter in two workspaces, so that only the workspace
// and folder tell the cached totals apart.
TEST_F(GridCommands, DeletedWorkspacesLeaveNoTotalsBehind) {
    ASSERT_TRUE(h.call("create_workspace", R"({"name":"Other"})").ok);
    ASSERT_TRUE(h.call("create_folder", R"({"workspace_id":"other","name":"F"})").ok);
    // The ids are the lower-case forms of the names "Other" and "F" given above.
    const Json other = {{"workspace_id", "other"}, {"folder_id", "f"}};
    Json made = other;
    made["table_name"] = "t";
    made["columns"] = Json::array({{{"name", "k"}, {"kind", "text"}}});
    made["rows"] = Json::array({{{"k", "a"}}});
    ASSERT_TRUE(h.call("create_table_from_rows", made.dump()).ok);
    make_table("t", {{"k", "text"}}, Json::array({{{"k", "a"}}}));

    Json q = other;
    q["table"] = "t";
    q["query_model"] = where(leaf("k", "eq", "a"));
    ASSERT_TRUE(h.call("execute_query", q.dump()).ok);
    ASSERT_TRUE(query("t", where(leaf("k", "eq", "a"))).ok);
    // Two entries mean that neither query took the other's total.
    EXPECT_EQ(h.state()->counts.size(), 2u);
    ASSERT_TRUE(h.call("delete_workspace", R"({"id":"other"})").ok);
    // The entry of the default workspace must survive; clearing the whole cache would give 0.
    EXPECT_EQ(h.state()->counts.size(), 1u);
}

TEST_F(GridCommands, DistinctValuesMostFrequentFirst) {
    Json rows = Json::array();
    // "b" occurs three times, "a" twice and the others once, so both the order by frequency and
    // the order among ties are tested.
    for (const char* v : {"b", "a", "b", "c", "50%", "a", "b", "", "x_y", "xzy"}) {
        rows.push_back({{"v", v}, {"n", "1"}});
    }
    // This row adds a NULL to each column, and no answer below may contain it.
    rows.push_back({{"v", nullptr}, {"n", nullptr}});
    make_table("d", {{"v", "text"}, {"n", "integer"}}, rows);
    // Parses the arguments of one case and adds the table name, so that a case shows just what
    // differs.
    auto distinct = [&](const char* more) {
        Json a = Json::parse(more);
        a["table"] = "d";
        return call("distinct_values", a);
    };

    auto r = distinct(R"({"column":"V"})");
    ASSERT_TRUE(r.ok) << r.error();
    // After "b" and "a", the values that occur once follow in ascending order, with the empty
    // string first.
    EXPECT_EQ(r.value.dump(), R"({"values":["b","a","","50%","c","x_y","xzy"],"truncated":false})");
    // There are seven distinct values. A limit of exactly seven leaves nothing out and is not
    // reported as truncated, while six drops "xzy" and is.
    EXPECT_EQ(distinct(R"({"column":"v","limit":7})").value["truncated"], false);
    EXPECT_EQ(distinct(R"({"column":"v","limit":6})").value.dump(),
              R"({"values":["b","a","","50%","c","x_y"],"truncated":true})");
    // A limit of 0 is treated as 1 here, unlike the page limit of "execute_query", where 0 returns
    // no rows.
    EXPECT_EQ(distinct(R"({"column":"v","limit":0})").value.dump(), R"({"values":["b"],"truncated":true})");
    // The underscore is taken literally; as a wildcard it would match every value that is not
    // empty.
    EXPECT_EQ(distinct(R"({"column":"v","search":"_"})").value["values"], J(R"(["x_y"])"));
    EXPECT_EQ(distinct(R"({"column":"v","search":" B "})").value["values"], J(R"(["b"])"));
    EXPECT_EQ(distinct(R"({"column":"v","search":"%"})").value["values"], J(R"(["50%"])"));
    EXPECT_EQ(distinct(R"({"column":"n"})").value["values"], J(R"(["1"])"));
    EXPECT_EQ(distinct(R"({"column":"nope"})").error(), "Unknown column 'nope'");
    EXPECT_EQ(
        distinct(R"({"column":"v","limit":-1})").error(),
        "invalid args `limit` for command `distinct_values`: invalid value: integer `-1`, expected u64");
}

TEST_F(GridCommands, SessionResultsAreBrowsedButNeverChanged) {
    // A result of this launch: the folder's first opening has cleared the earlier launch's.
    ASSERT_TRUE(call("list_results", Json::object()).ok);
    // Builds the result directly in the folder database. The schema may or may not exist by now,
    // hence IF NOT EXISTS.
    ASSERT_TRUE(direct().execute("CREATE SCHEMA IF NOT EXISTS _results; CREATE TABLE _results.r_1 AS "
                                 "SELECT 1 AS n UNION ALL SELECT 2"));
    // A result is addressed as a table by its name with the schema in front, and it takes the same
    // filters.
    auto page = query("_results.r_1", where(leaf("n", "gt", 1)));
    ASSERT_TRUE(page.ok) << page.error();
    EXPECT_EQ(page.value["rows"], J(R"([["2"]])"));
    EXPECT_EQ(call("distinct_values", {{"table", "_results.r_1"}, {"column", "n"}}).value["values"],
              J(R"(["1","2"])"));
    // A missing result has its own message, which gives the name without the schema.
    EXPECT_EQ(query("_results.r_9", Json::object()).error(),
              "Result 'r_9' is no longer available (results are cleared when the app restarts)");

    const std::string refused = "Session results can't be changed. Save the result as a table first.";
    EXPECT_EQ(call("rename_column", {{"table", "_results.r_1"}, {"column", "n"}, {"new_name", "m"}}).error(),
              refused);
    EXPECT_EQ(
        call("change_column_type", {{"table", "_results.r_1"}, {"column", "n"}, {"kind", "text"}}).error(),
        refused);
    // The type check is refused as well, although on an ordinary table it changes nothing.
    EXPECT_EQ(
        call("check_column_type", {{"table", "_results.r_1"}, {"column", "n"}, {"kind", "text"}}).error(),
        refused);
    // Refused commands must not announce a change either.
    EXPECT_TRUE(h.sink().payloads("tables-changed").empty());
}

// A cancel that reaches a query whose table cannot be resolved does not hide why it failed: the
// table's own message stands. The cancel is sent once the operation is registered, so it lands
// while the table is being looked up or after.
TEST_F(GridCommands, ACancelDoesNotHideAMissingTable) {
    // Counts the cancels that reached a registered query. Timing decides whether one does, so the
    // loop tries up to 200 times and stops after five.
    int landed = 0;
    for (int attempt = 0; attempt < 200 && landed < 5; ++attempt) {
        // Each attempt needs a new id, because a cancelled id stays cancelled and would answer
        // "Cancelled" at once.
        const std::string op = "missing-" + std::to_string(attempt);
        auto running = h.start("execute_query",
                               args({{"table", "missing"},
                                     {"op_id", op},
                                     {"query_model", {{"sort", J(R"([{"field":"x","direction":"asc"}])")}}}})
                                   .dump());
        // The second condition is needed because the query can register, fail and leave again
        // between two looks at the count; waiting for the count alone might then never end. The
        // loop does not sleep, as the time in which a cancel can land is short.
        while (h.state()->operations->running_count() == 0 &&
               running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        }
        const bool cancelled = h.call("cancel_operation", Json({{"op_id", op}}).dump()).value == true;
        auto reply = running.get();
        ASSERT_FALSE(reply.ok);
        if (cancelled) {
            ++landed;
        }
        // The message must be the same whether or not the cancel landed.
        EXPECT_EQ(reply.error(), "Table 'missing' not found");
    }
    // Without this check the test could pass with every cancel arriving too late.
    EXPECT_GT(landed, 0) << "no cancel reached a registered query";
}

TEST_F(GridCommands, ALongQueryIsCancelledByItsOperationId) {
    // A million rows with two hash texts each give the query enough work to be still running when
    // the cancel arrives.
    ASSERT_TRUE(direct().execute("CREATE TABLE big AS SELECT i AS id, md5(i::VARCHAR) AS s, "
                                 "md5((i * 7)::VARCHAR) AS s2 FROM range(1000000) r(i)"));
    // The search, the sort on two text columns and the deep offset add up to a slow query, so
    // there is time to interrupt it.
    const Json slow = {
        {"table", "big"},
        {"op_id", "slow"},
        {"query_model",
         {{"search", "a"},
          {"offset", 500000},
          {"sort", {{{"field", "s"}, {"direction", "desc"}}, {{"field", "s2"}, {"direction", "asc"}}}}}}};
    auto running = h.start("execute_query", args(slow).dump());
    // A cancel sent before the query registers would only keep it from starting; this one must stop
    // it while it runs.
    for (int i = 0; i < 5000 && h.state()->operations->running_count() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Registration comes before the real work, so this pause gives the query time to get into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto cancel = h.call("cancel_operation", R"({"op_id":"slow"})");
    ASSERT_TRUE(cancel.ok);
    EXPECT_EQ(cancel.value, true);
    // get() would block without limit, so the wait is bounded first and a cancel without effect
    // shows up as a failure here.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto reply = running.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "Cancelled");

    // The id stays cancelled: the same id again answers at once.
    EXPECT_EQ(call("execute_query", slow).error(), "Cancelled");
    // Cancelled ids are shared between commands: "distinct_values" never ran under this id and is
    // still refused.
    EXPECT_EQ(call("distinct_values", {{"table", "big"}, {"column", "s"}, {"op_id", "slow"}}).error(),
              "Cancelled");
    // A bad filter under a fresh id answers its own message.
    EXPECT_EQ(call("execute_query",
                   {{"table", "big"}, {"op_id", "other"}, {"query_model", where(leaf("id", "eq", "x"))}})
                  .error(),
              "'x' is not a valid BIGINT value for column 'id'");
}

} // namespace
