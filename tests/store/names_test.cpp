/*
 * Checks the naming helpers, mostly by running tables of inputs against exact expected texts. The
 * slug, id and suffix tests belong together: what slugify yields, unless empty, should pass
 * is_valid_id, and unique_id has to keep that true after adding a suffix. The quoting and
 * new-table-name rules are also tried on a live database connection, because there the engine or
 * its existing tables decide the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/names.hpp"
#include "base/unicode.hpp"
#include "db/database.hpp"
#include "store/table_names.hpp"

namespace {

TEST(Names, Slugify) {
    // Runs of other characters become one dash, and dashes at the ends are dropped. Windows
    // reserves device names such as CON and LPT1 for files, so these gain an underscore, while
    // com10 and lpt0 are left alone. In the 63-letter case the slug would be 65 bytes; the cut to
    // 64 leaves a final dash, which goes too, giving 63. Some literals are split because a hex
    // escape would swallow following letters such as b and e.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Q3 Sales / Europe ", "q3-sales-europe"},
        {"my_folder", "my_folder"},
        {"--Hello--World--", "hello-world"},
        {"\xC3\x9C"
         "ber caf\xC3\xA9",
         "ber-caf"},
        {"!!!", ""},
        {" \t\xE2\x80\x83 ", ""}, // blanks and an em space
        {"CON", "con_"},
        {"Nul", "nul_"},
        {"LPT1", "lpt1_"},
        {"com10", "com10"},
        {"lpt0", "lpt0"},
        {"console", "console"},
        {std::string(70, 'a'), std::string(64, 'a')},
        {std::string(63, 'a') + " b", std::string(63, 'a')},
        {"\xE6\x97\xA5\xE6\x9C\xAC"
         "2024",
         "2024"},
        {std::string("a\0b", 3), "a-b"},
    };
    for (const auto& [input, slug] : cases) {
        EXPECT_EQ(names::slugify(input), slug) << input;
    }
}

TEST(Names, ValidIds) {
    // The refused ids are forms slugify does not produce: upper case, blanks, doubled or outer
    // dashes, dots, a bare device name, or more than 64 bytes.
    for (const std::string& bad :
         std::vector<std::string>{"", "Sales", " sales", "a--b", "-a", "a-", "con", "a.b", "a/b", "..",
                                  std::string(65, 'a'), std::string("a\0b", 3)}) {
        EXPECT_FALSE(names::is_valid_id(bad)) << bad;
    }
    for (const std::string& good :
         std::vector<std::string>{"sales", "q3-sales", "_", "con_", "2024", std::string(64, 'a')}) {
        EXPECT_TRUE(names::is_valid_id(good)) << good;
    }
}

TEST(Names, UniqueNameIgnoresAsciiCaseAndKeepsTheBase) {
    // "Sales" blocks the base and "SALES_2" blocks the first suffix, so counting goes on to 3.
    EXPECT_EQ(names::unique_name("sales", {"Sales", "SALES_2"}), "sales_3");
    EXPECT_EQ(names::unique_name("Report", {}), "Report");
    // A taken suffix does not matter while the base itself is free.
    EXPECT_EQ(names::unique_name("sales", {"sales_2"}), "sales");
    EXPECT_EQ(names::unique_name("Sales", {"sales"}), "Sales_2");
    // Non-ASCII letters are compared exactly.
    EXPECT_EQ(names::unique_name("\xC3\xA9t\xC3\xA9", {"\xC3\x89T\xC3\x89"}), "\xC3\xA9t\xC3\xA9");
}

TEST(Names, UniqueIdOfALongSlugStaysAValidId) {
    const std::string slug(64, 'a');
    const std::string second = names::unique_id(slug, {slug});
    EXPECT_EQ(second, std::string(62, 'a') + "_2");
    EXPECT_TRUE(names::is_valid_id(second));
    // The cut must not leave a dash before the suffix.
    const std::string dashed = std::string(61, 'a') + "-bc";
    // The dashed slug is 64 bytes. Making room for a suffix cuts it to 62, which ends in the dash;
    // dropping that leaves 61 letters. With _2 already taken the result is _3, 63 bytes long.
    const std::string third = names::unique_id(dashed, {dashed, std::string(61, 'a') + "_2"});
    EXPECT_EQ(third, std::string(61, 'a') + "_3");
    EXPECT_TRUE(names::is_valid_id(third));
    EXPECT_EQ(names::unique_id("sales", {"sales", "sales_2"}), "sales_3");
}

TEST(Names, Quoting) {
    EXPECT_EQ(names::quote_ident("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(names::quote_ident(""), "\"\"");
    EXPECT_EQ(names::quote_literal("O'Brien"), "'O''Brien'");
    EXPECT_EQ(names::quote_literal(""), "''");
}

TEST(Names, QuotedTextRoundTripsThroughTheEngine) {
    auto database = db::Database::open("");
    ASSERT_TRUE(database);
    auto conn = (*database)->connect();
    ASSERT_TRUE(conn);
    // Holds both kinds of quote, a semicolon and a comment mark, so a quote left undoubled would
    // end the name or the literal early and change the statement.
    const std::string awkward = "we\"ird 'name'; DROP TABLE x; --";
    ASSERT_TRUE(conn->execute("CREATE TABLE " + names::quote_ident(awkward) + " (v VARCHAR)"));
    // The table has no rows, so the first SELECT proves that the quoted name resolves but returns
    // nothing. Row 0 comes from the second SELECT.
    auto r = conn->query("SELECT " + names::quote_literal(awkward) + " AS v FROM " +
                         names::quote_ident(awkward) + " UNION ALL SELECT " + names::quote_literal(awkward));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->text(0, 0), awkward);
}

TEST(Names, TableNameFromPath) {
    // The last path component is used and just its last extension is removed, so archive.tar.gz
    // gives archive_tar. A leading digit gets the prefix t_. The two bytes of the accented letter
    // become one underscore, and paths without a usable name fall back to "data".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/2024 Sales-Report.xlsx", "t_2024_sales_report"},
        {"archive.tar.gz", "archive_tar"},
        {"/in/\xC3\x89mission.csv", "_mission"},
        {".csv", "_csv"},
        {"/", "data"},
        {"", "data"},
        {"/data/..", "data"},
        {"/data/Ledger/", "ledger"},
        {"a.", "a"},
        {"/x/\xFF\xFE.csv", "data"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(names::table_name_from_path(path), name) << path;
    }
}

TEST(Names, NowIsMilliseconds) {
    const auto now = names::now_ms();
    // The bounds tell units apart: present-day time in seconds is near 1.7 billion, far below the
    // range, and in microseconds it is far above.
    EXPECT_GT(now, 1'600'000'000'000u);
    EXPECT_LT(now, 4'000'000'000'000u);
}

TEST(Names, UnicodeTrimAndLower) {
    // Trimming covers the em space and the no-break space as well as ASCII blanks, and leaves the
    // inner blank alone.
    EXPECT_EQ(unicode::trim("\xE2\x80\x83 x y \xC2\xA0"), "x y");
    EXPECT_EQ(unicode::trim("   "), "");
    EXPECT_EQ(unicode::to_lower("\xC3\x9C"
                                "BER"),
              "\xC3\xBC"
              "ber");
    // Three characters in five bytes, so a byte count would fail here.
    EXPECT_EQ(unicode::char_count("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST(Names, ValidateNewTableName) {
    auto database = db::Database::open("");
    ASSERT_TRUE(database);
    auto conn = (*database)->connect();
    ASSERT_TRUE(conn);
    // Stored in capitals so that " Sales " clashes only if the name is trimmed and compared
    // without regard to case.
    ASSERT_TRUE(conn->execute("CREATE TABLE \"SALES\" (x INTEGER)"));
    struct Case {
        std::string proposed;
        std::string expected; // the name, or the message when `error`
        bool error;
    };
    // " _x" shows that trimming comes before the test for a leading underscore. The clash message
    // quotes the trimmed proposal, not the stored spelling.
    const std::vector<Case> cases = {
        {"   ", "Table name cannot be empty", true},
        {"_tmp", "Table names starting with _ are reserved", true},
        {" _x", "Table names starting with _ are reserved", true},
        {" Sales ", "A table named 'Sales' already exists in this folder", true},
        {" New ", "New", false},
        {std::string("a\0b", 3), "Invalid table name: it contains a NUL character", true},
    };
    for (const auto& c : cases) {
        auto r = table_names::validate_new_table_name(*conn, c.proposed);
        if (c.error) {
            // ASSERT ends the test here, since reading the error of a successful result would not
            // be valid.
            ASSERT_FALSE(r) << c.proposed;
            EXPECT_EQ(r.error().message, c.expected);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, c.expected);
        }
    }
}

} // namespace
