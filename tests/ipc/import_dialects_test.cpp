// Text files in the dialects that ledgers and ERP systems write, each staged with the reading
// options a user would choose and committed through the real Dispatcher, the rows compared with
// the values the file holds.
#include <gtest/gtest.h>

#include "support/dispatch_harness.hpp"

namespace {

using nlohmann::ordered_json;
using testing_support::DispatchHarness;

// Stages small text files with given reading options, commits them with the names, kinds and
// formats that staging suggested, and compares the rows that a grid query reads back. The bytes go
// to disk through write(), the options travel with stage(), and commit() turns the stage reply
// into a commit followed by a query, so a misread byte shows up as a wrong cell. The other tests
// look at the stage reply itself, for the reading options it reports, renamed headers and
// refusals, or at the working copy kept beside the staging database.
constexpr const char* wf = R"("workspace_id":"workspace","folder_id":"sales")";

class Dialects : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = h.call("create_folder", R"({"workspace_id":"workspace","name":"Sales"})");
        ASSERT_TRUE(made.ok) << made.error();
    }

    std::string write(const std::string& name, const std::string& content) {
        const auto path = files.path() / name;
        testing_support::write_file(path, content);
        return path.string();
    }

    // options is JSON text and goes in unquoted; "{}" leaves the whole reading to detection and
    // defaults.
    testing_support::CallReply stage(const std::string& path, const std::string& options) {
        return h.call("stage_import", R"({"workspace_id":"workspace","file_path":)" +
                                          ordered_json(path).dump() + R"(,"options":)" + options + "}");
    }

    // Commits the staged file with every suggestion as it comes and answers the new table's rows as
    // the grid reads them, every value as text.
    std::vector<std::vector<std::string>> commit(const ordered_json& staged, const std::string& table) {
        // The suggestions are passed on untouched, a null format included, so a wrong guess by
        // staging reaches the final comparison.
        ordered_json columns = ordered_json::array();
        for (const auto& c : staged["columns"]) {
            columns.push_back({{"source", c["source"]},
                               {"name", c["suggested_name"]},
                               {"kind", c["suggested_kind"]},
                               {"format", c["suggested_format"]}});
        }
        // wf holds two members without braces, so a call wraps it in its own and appends what else
        // it needs. dump() gives the staging id its quotation marks, while the table name gets
        // them from the literals.
        auto committed = h.call("commit_import", "{" + std::string(wf) + R"(,"staging_id":)" +
                                                     staged["staging_id"].dump() + R"(,"table_name":")" +
                                                     table + R"(","columns":)" + columns.dump() + "}");
        EXPECT_TRUE(committed.ok) << committed.error();
        // The page is limited to 100 rows, so a file tested this way must stay below that to be
        // compared whole.
        auto page = h.call("execute_query", "{" + std::string(wf) + R"(,"table":")" + table +
                                                R"(","query_model":{"offset":0,"limit":100}})");
        EXPECT_TRUE(page.ok) << page.error();
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : page.value["rows"]) {
            std::vector<std::string> cells;
            for (const auto& cell : row) {
                // Numbers are compared in their JSON form: the 2 of a number column comes back as
                // "2.0", that of an integer column as "2". A null becomes "NULL", which a cell
                // holding that very text would equal.
                cells.push_back(cell.is_null()     ? "NULL"
                                : cell.is_string() ? cell.get<std::string>()
                                                   : cell.dump());
            }
            rows.push_back(std::move(cells));
        }
        return rows;
    }

    DispatchHarness h;
    testing_support::TempDir files;
};

// Writes the byte order mark and then each UTF-16 unit as two bytes in the order asked for. Ł is
// U+0141, so it becomes 41 01 in little endian and 01 41 in big endian.
std::string utf16(const std::u16string& text, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out += little_endian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

TEST_F(Dialects, EachDialectImportsWithEveryValueRight) {
    // columns and kinds are what staging should suggest, and rows are the cells after the commit,
    // in the text form that commit() gives them.
    struct Case {
        std::string name, content, options;
        std::vector<std::string> columns, kinds;
        std::vector<std::vector<std::string>> rows;
    };
    // The content is given as raw bytes where the encoding matters. A hex escape in C++ takes in
    // any hex digits that follow it, so the next character must not be 0-9 or a-f: "\x80uro" works
    // because u is not one. With a decimal comma the points group thousands, which turns 1.234,50
    // into 1234.5.
    const std::vector<Case> cases = {
        {"utf8.csv",
         "vendor,amount\nJosé Núñez,1.5\nZoë,2\n",
         "{}",
         {"vendor", "amount"},
         {"text", "number"},
         {{"José Núñez", "1.5"}, {"Zoë", "2.0"}}},
        {"bom.csv",
         "\xEF\xBB\xBFvendor,amount\r\nCafé,3\r\n",
         "{}",
         {"vendor", "amount"},
         {"text", "integer"},
         {{"Café", "3"}}},
        {"utf16le.csv",
         utf16(u"vendor,amount\r\nŁódź,7\r\nÆrø,8\r\n", true),
         "{}",
         {"vendor", "amount"},
         {"text", "integer"},
         {{"Łódź", "7"}, {"Ærø", "8"}}},
        {"utf16be.csv",
         utf16(u"vendor;amount\nSão Paulo;9\n", false),
         "{}",
         {"vendor", "amount"},
         {"text", "integer"},
         {{"São Paulo", "9"}}},
        // Windows-1252: é, ü and the euro sign, which ISO-8859-1 does not have.
        {"ledger1252.csv",
         "vendor;amount\r\nCaf\xE9 M\xFCller;14,23\r\n\x80uro Ltd;1.234,50\r\n",
         R"({"encoding":"windows-1252","delimiter":";","decimal_separator":","})",
         {"vendor", "amount"},
         {"text", "number"},
         {{"Café Müller", "14.23"}, {"€uro Ltd", "1234.5"}}},
        {"latin1.csv",
         "vendor,code\n\xC6r\xF8,A1\nNi\xF1o,B2\n",
         R"({"encoding":"iso-8859-1"})",
         {"vendor", "code"},
         {"text", "text"},
         {{"Ærø", "A1"}, {"Niño", "B2"}}},
        // Decimal commas with the delimiter detected; a text column keeps its commas.
        {"decimal.csv",
         "name;amount;note\nA;14,23;x, y\nB;-0,5;1.5\nC;1.000.000;z\n",
         R"({"decimal_separator":","})",
         {"name", "amount", "note"},
         {"text", "number", "text"},
         {{"A", "14.23", "x, y"}, {"B", "-0.5", "1.5"}, {"C", "1000000.0", "z"}}},
        // A title line and a count line above the header, as ERP exports write them.
        {"title.csv",
         "Vendor payments FY2024\nvendor,amount\nA,1\nB,2\n",
         R"({"skip_rows":1})",
         {"vendor", "amount"},
         {"text", "integer"},
         {{"A", "1"}, {"B", "2"}}},
        {"count.csv",
         "Open items\nRecords: 2\nvendor,amount\nA,1\nB,2\n",
         R"({"skip_rows":2})",
         {"vendor", "amount"},
         {"text", "integer"},
         {{"A", "1"}, {"B", "2"}}},
        // Lines ending now in CR LF, now in LF: the values pandas reads, not a refusal.
        {"mixed.csv",
         "a,b\r\n1,2\n3,4\r\n5,6\n",
         "{}",
         {"a", "b"},
         {"integer", "integer"},
         {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
        {"noheader.csv",
         "A,1\nB,2\n",
         R"({"header":false})",
         {"column0", "column1"},
         {"text", "integer"},
         {{"A", "1"}, {"B", "2"}}},
        {"quoted.csv",
         "name|note\nA|'x|y'\nB|z\n",
         R"({"delimiter":"|","quote":"'"})",
         {"name", "note"},
         {"text", "text"},
         {{"A", "x|y"}, {"B", "z"}}},
    };
    // The cases share one folder, so each gets a table of its own: t0, t1 and so on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto staged = stage(write(c.name, c.content), c.options);
        // A failed staging ends the test here, and the cases after it do not run; SCOPED_TRACE
        // names the file in the failure.
        ASSERT_TRUE(staged.ok) << staged.error();
        std::vector<std::string> columns, kinds;
        for (const auto& col : staged.value["columns"]) {
            columns.push_back(col["suggested_name"]);
            kinds.push_back(col["suggested_kind"]);
        }
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(kinds, c.kinds);
        // Title lines and the header are not rows: count.csv has five lines, skips two, takes one
        // as header and counts 2.
        EXPECT_EQ(staged.value["row_count"], c.rows.size());
        EXPECT_EQ(commit(staged.value, "t" + std::to_string(n++)), c.rows);
    }
}

TEST_F(Dialects, TheStagingSaysHowTheFileWasRead) {
    // Only the decimal separator is given. The delimiter and the quote in read_as are found in the
    // file, where "A;B" holds the delimiter inside quotes, and the remaining options show their
    // defaults.
    auto detected = stage(write("semi.csv", "vendor;amount\n\"A;B\";14,5\n"), R"({"decimal_separator":","})");
    ASSERT_TRUE(detected.ok) << detected.error();
    EXPECT_EQ(detected.value["read_as"].dump(),
              R"({"delimiter":";","quote":"\"","encoding":"utf-8","skip_rows":0,"header":true,)"
              R"("decimal_separator":","})");

    // Here the options are chosen, and read_as must repeat them. The sample proves that they were
    // applied: byte 80 is the euro sign in Windows-1252.
    auto chosen = stage(write("w.csv", "Report\nvendor|amount\n\x80|1\n"),
                        R"({"encoding":"windows-1252","delimiter":"|","skip_rows":1})");
    ASSERT_TRUE(chosen.ok) << chosen.error();
    EXPECT_EQ(chosen.value["read_as"]["encoding"], "windows-1252");
    EXPECT_EQ(chosen.value["read_as"]["delimiter"], "|");
    EXPECT_EQ(chosen.value["read_as"]["skip_rows"], 1);
    EXPECT_EQ(chosen.value["columns"][0]["samples"].dump(), R"(["€"])");
}

// The engine's reader names a column whose header repeats another or is empty on its own; the staging
// says what the file called it, so that the rename is never silent.
TEST_F(Dialects, RenamedHeadersKeepTheirOriginalName) {
    // Amount repeats amount when case is ignored and becomes Amount_1; the empty header at index 2
    // becomes column2. The skipped title line makes sure that the original names are taken from
    // the header line and not from the first line.
    auto staged =
        stage(write("renamed.csv", "Report\namount,Amount,,note,rowid\n1,2,3,x,y\n"), R"({"skip_rows":1})");
    ASSERT_TRUE(staged.ok) << staged.error();
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& c : staged.value["columns"]) {
        // A null original name means that the column was not renamed. It is written out as "null"
        // to keep it apart from "", the original name of the column without a header.
        names.emplace_back(c["source"],
                           c["original_name"].is_null() ? "null" : c["original_name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"amount", "null"},
                                                                       {"Amount_1", "Amount"},
                                                                       {"column2", ""},
                                                                       {"note", "null"},
                                                                       {"rowid", "null"}}));
}

TEST_F(Dialects, FilesThatCannotBeReadAsGivenSayWhatToChange) {
    // Not UTF-8, and no encoding chosen: the likely one is named for the user to confirm.
    const auto ledger = write("ledger.csv", "vendor;amount\nCaf\xE9;1\n\x80uro;2\n");
    EXPECT_EQ(
        stage(ledger, "{}").error(),
        "CSV import failed: the file is not UTF-8 text; it looks like Windows-1252, so choose that encoding "
        "and read it again");
    // Following the advice in the message is enough: the same file stages once the encoding is
    // named.
    ASSERT_TRUE(stage(ledger, R"({"encoding":"windows-1252"})").ok);

    // A title line above the header, and no rows skipped.
    EXPECT_EQ(stage(write("title.csv", "Vendor payments FY2024\nvendor,amount\nA,1\n"), "{}").error(),
              "CSV import failed: line 2 has 2 fields but the header line has 1; if the lines above it are a "
              "title, set Skip rows to 1");

    // Line ends that change far into the file, past the part looked at before reading.
    std::string late = "a,b\r\n";
    for (int i = 0; i < 60000; ++i) {
        late += std::to_string(i) + ",a value long enough to pass the first megabyte\r\n";
    }
    late += "1,y\n2,z\n";
    EXPECT_EQ(
        stage(write("late.csv", late), "{}").error(),
        "CSV import failed: the file's lines end in two ways (Windows CR LF and Unix LF), changing at line "
        "60002; save it with one kind of line ending and import it again");

    struct Bad {
        std::string options, message;
    };
    // The first four are refused by the rules for the options' values. The last fails earlier,
    // while the arguments are parsed, so its message has the "invalid args" form.
    const std::vector<Bad> bad = {
        {R"({"delimiter":";;"})", "The delimiter must be one character"},
        {R"({"quote":""})", "The quote character must be one character"},
        {R"({"delimiter":"'","quote":"'"})", "The delimiter and the quote character must differ"},
        {R"({"encoding":"ebcdic"})",
         "The encoding must be one of utf-8, utf-16, windows-1252, iso-8859-1; 'ebcdic' is not valid"},
        {R"({"decimal_separator":";"})", "invalid args `options` for command `stage_import`: invalid value: "
                                         "string \";\", expected `.` or `,`"},
    };
    // The file itself is sound, so a refusal can only come from the options.
    const auto plain = write("plain.csv", "a,b\n1,2\n");
    for (const auto& b : bad) {
        EXPECT_EQ(stage(plain, b.options).error(), b.message) << b.options;
    }
    // Nothing of the refused stagings, nor of their working copies, was left behind.
    auto tables = h.call("list_tables", "{" + std::string(wf) + "}");
    EXPECT_EQ(tables.value.dump(), "[]");
}

TEST_F(Dialects, AWorkingCopyLivesAsLongAsItsStagedImport) {
    const auto path = write("copy.csv", "vendor;amount\nCaf\xE9;1\n");
    auto staged = stage(path, R"({"encoding":"windows-1252"})");
    ASSERT_TRUE(staged.ok) << staged.error();
    const auto copies = h.data_dir() / "workspaces" / "workspace" / ".staging.duckdb.files";
    // The copy is named after the staging id, so two stagings of the same file do not share one.
    const auto copy = copies / (staged.value["staging_id"].get<std::string>() + ".csv");
    EXPECT_TRUE(std::filesystem::exists(copy));
    auto discarded = h.call("discard_import", R"({"workspace_id":"workspace","staging_id":)" +
                                                  staged.value["staging_id"].dump() + "}");
    ASSERT_TRUE(discarded.ok) << discarded.error();
    EXPECT_FALSE(std::filesystem::exists(copy));

    // The second round ends in a commit, where the first ended in a discard, and the copy must go
    // in both cases.
    auto again = stage(path, R"({"encoding":"windows-1252"})");
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(commit(again.value, "copied"), (std::vector<std::vector<std::string>>{{"Café", "1"}}));
    // is_empty throws when the path does not exist, so this also shows that the folder for the
    // copies stays and only its content is removed.
    EXPECT_TRUE(std::filesystem::is_empty(copies));
}

} // namespace
