/*
 * Feeds handmade ODS packages to the reader and checks sheet names, used ranges, typed cells,
 * refusals and the answer to damaged input. Small builders nest into one another: cells go into a
 * row, rows go with a table name into ods_content, and ods_parts adds the mimetype and manifest
 * before write_zip packs everything. The two tests about sheet names across markup and read
 * boundaries write their own document head instead, because they need another prefix or exact byte
 * positions. The tests then open the path and compare sheet_names, or drain a sheet through
 * read_sheet.
 */
#include "workbook_support.hpp"

#include <chrono>

namespace {

using namespace workbook;
using namespace workbook_test;

// Each pair is a table name and its rows as ready XML. An empty rows string still gives a table
// with one column element, which is how the tests get a sheet without cells.
std::string ods_content(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
        "office:version=\"1.2\"><office:body><office:spreadsheet>";
    for (const auto& [name, rows] : tables) {
        // Only the name is escaped, because it lands in a double-quoted attribute. The rows go in
        // untouched, so the caller answers for their markup.
        xml += "<table:table table:name=\"" + xml_escape(name) + "\"><table:table-column/>" + rows +
               "</table:table>";
    }
    return xml + "</office:spreadsheet></office:body></office:document-content>";
}

// The extra manifest text goes inside the file entry of content.xml, not after it, so that an
// encryption element given there belongs to that part.
Parts ods_parts(const std::string& content, const std::string& manifest_extra = {}) {
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
            {"META-INF/manifest.xml",
             "<?xml version=\"1.0\"?><manifest:manifest "
             "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
             "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">" +
                 manifest_extra + "</manifest:file-entry></manifest:manifest>"},
            {"content.xml", content}};
}

// Without a body the cell is written as a self-closing element, so a cell that has only attributes
// carries no text paragraph at all.
std::string cell(const std::string& attributes, const std::string& body = {}) {
    return "<table:table-cell " + attributes + (body.empty() ? "/>" : ">" + body + "</table:table-cell>");
}

std::string row(const std::string& cells, const std::string& attributes = {}) {
    return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}

// Mimics the filler that pads a sheet to its full size: one empty cell repeated over 1024 columns
// in a row repeated 1048000 times. That is more than a billion cells, so a reader that expanded
// them would not finish in reasonable time, and one that counted them would report a far too large
// range.
const std::string trailing_empty =
    row(cell("table:number-columns-repeated=\"1024\""), "table:number-rows-repeated=\"1048000\"");

TEST(Ods, ValueTypesAndText) {
    TempDir dir;
    const fs::path path = dir.file("types.ods");
    // The first row ends in 16000 repeated empty cells and the table ends in the filler rows.
    // Neither may widen the range, which has to stop at the fourth column and the third row.
    const std::string rows =
        row(cell("office:value-type=\"string\"", "<text:p>Name</text:p>") +
            cell("office:value-type=\"float\" office:value=\"42\"", "<text:p>42</text:p>") +
            cell("office:value-type=\"percentage\" office:value=\"0.5\"", "<text:p>50%</text:p>") +
            cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"12.5\"") +
            cell("table:number-columns-repeated=\"16000\"")) +
        row(cell("office:value-type=\"date\" office:date-value=\"2023-03-15T12:00:00\"") +
            cell("office:value-type=\"time\" office:time-value=\"PT36H00M00S\"") +
            cell("office:value-type=\"boolean\" office:boolean-value=\"true\"") +
            cell("office:value-type=\"string\"",
                 "<text:p> a <text:s text:c=\"2\"/>b<text:tab/>c<text:line-break/>"
                 "<text:span>d</text:span></text:p><text:p>second  line</text:p>")) +
        row(cell("table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
                 "calcext:value-type=\"error\"",
                 "<text:p>#DIV/0!</text:p>") +
            cell("office:value-type=\"string\"", "<text:p/>") +
            cell("office:value-type=\"float\" office:value=\"1.5\"",
                 "<office:annotation><text:p>a note</text:p></office:annotation><text:p>1.5</text:p>") +
            cell("office:value-type=\"string\" office:string-value=\"from attribute\"",
                 "<text:p>shown</text:p>")) +
        trailing_empty;
    write_zip(path, ods_parts(ods_content({{"Types", rows}, {"Second", ""}})));
    auto book = open(path);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Types", "Second"}));
    auto content = read_sheet(**book, 0);
    ASSERT_TRUE(content) << content.error();
    // The four numbers are first row, first column, row count and column count, with rows and
    // columns counted from zero.
    EXPECT_EQ(content->range, (UsedRange{0, 0, 3, 4}));
    const auto& r = content->rows;
    EXPECT_EQ(r[0][0], Cell(Text{"Name"}));
    // A float without a fraction arrives as an integer, while 0.5 and 12.5 stay floating point.
    // Percentage and currency cells give the bare value: 50% is 0.5, and the currency code is
    // dropped.
    EXPECT_EQ(r[0][1], Cell(std::int64_t{42}));
    EXPECT_EQ(r[0][2], Cell(0.5));
    EXPECT_EQ(r[0][3], Cell(12.5));
    // ODS dates and times are kept as the ISO text of their attribute, unlike the serial numbers
    // of xlsx.
    EXPECT_EQ(r[1][0], Cell(IsoDateTime{"2023-03-15T12:00:00"}));
    EXPECT_EQ(r[1][1], Cell(IsoDuration{"PT36H00M00S"}));
    EXPECT_EQ(r[1][2], Cell(true));
    // White space follows the ODF rules. The leading space goes, the single space after a is
    // joined by two more from text:s to make three, the tab and line break elements become
    // characters, and the double space in the second paragraph shrinks to one. Paragraphs are
    // joined by a line feed.
    EXPECT_EQ(r[1][3], Cell(Text{"a   b\tc\nd\nsecond line"}));
    // The cell claims to be a string with an empty string-value. The calcext type marks it as an
    // error, and the error's name is taken from the displayed paragraph.
    EXPECT_EQ(r[2][0], Cell(ErrorValue{"#DIV/0!"}));
    EXPECT_EQ(r[2][1], Cell(Text{""}));
    EXPECT_EQ(r[2][2], Cell(1.5));
    // An office:string-value attribute wins over the paragraph that shows something else.
    EXPECT_EQ(r[2][3], Cell(Text{"from attribute"}));
    auto second = read_sheet(**book, 1);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->range.empty());
}

// The sheet names are the top-level tables of the content, however the markup around them is
// written: markup inside comments, CDATA and quoted values is not markup; a nested table is no
// sheet; references in a name are resolved; a long content puts tags across every read boundary.
TEST(Ods, SheetNamesFromAnyMarkup) {
    TempDir dir;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>";
    const std::string tail = "</office:spreadsheet></office:body></office:document-content>";
    // The filler grows to at least 3000000 bytes, nearly three reads of a mebibyte. The growing
    // number changes the row length now and then, so the boundaries do not fall at the same place
    // in each row.
    std::string filler;
    for (int i = 0; filler.size() < 3000000; ++i) {
        filler += row(cell("office:value-type=\"string\"",
                           "<text:p>cell " + std::to_string(i) + " &lt;x&gt;</text:p>"));
    }
    // The first case varies the spelling: another prefix, single quotes, a > inside a value, and a
    // line break and spaces around the equals sign. The character reference becomes one UTF-8
    // character, and the raw tab in a name becomes a space, as XML normalizes attribute values.
    // The second case hides table tags in a comment, CDATA, a cell and a processing instruction,
    // none of which may add a name.
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> names;
    } cases[] = {
        {"prefix and quotes",
         "<t:table t:style-name='a>b' t:name='Q&amp;A &#x263A; &lt;1&gt;'>" + filler +
             "</t:table>"
             "<t:table\n t:name = \"two\tparts\"/><t:table t:name=\"Last\"></t:table>",
         {"Q&A \xE2\x98\xBA <1>", "two parts", "Last"}},
        {"markup that is not markup",
         "<!-- <t:table t:name=\"comment\"> --><t:table t:name=\"Real\">" + filler +
             "<t:table-row><t:table-cell><text:p><![CDATA[<t:table t:name=\"cdata\">]]></text:p>"
             "<t:table t:name=\"nested\"><t:table-row/></t:table></t:table-cell></t:table-row></t:table>"
             "<?pi <t:table t:name=\"pi\"> ?><t:table t:name=\"After\">" +
             filler + "</t:table>",
         {"Real", "After"}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("names.ods");
        // The same path serves all cases, so the previous package is removed before the next one
        // is written.
        fs::remove(path);
        write_zip(path, ods_parts(head + c.body + tail));
        auto book = open(path);
        ASSERT_TRUE(book) << c.what << ": " << book.error();
        EXPECT_EQ((*book)->sheet_names(), c.names) << c.what;
    }
}

// The content is read a mebibyte at a time: a tag cut by that boundary is read whole with the next
// piece, so a row tag cut right after "<t:table" is no sheet, and a cut sheet tag is not lost.
TEST(Ods, SheetNamesAcrossTheReadBoundary) {
    TempDir dir;
    const std::string head =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<t:table t:name=\"First\"><t:table-row><t:table-cell office:value-type=\"string\"><text:p>";
    const std::string rest = "</text:p></t:table-cell></t:table-row><t:table-row/></t:table>"
                             "<t:table t:name=\"Second\"></t:table>"
                             "</office:spreadsheet></office:body></office:document-content>";
    // Each count cuts its tag at a telling place. Eight bytes of "<t:table-row/>" are "<t:table",
    // which looks like a sheet tag until the rest is read, and thirteen leave only the closing >
    // for the next read. The last two cases cut end tags, which matter because a missed end would
    // make the following table look nested.
    const struct {
        std::string_view tag; // the first tag of the rest that starts so
        std::size_t before;   // how much of it comes before the boundary
    } cases[] = {{"<t:table-row/>", 8},    {"<t:table-row/>", 13},  {"<t:table t:name", 1},
                 {"<t:table t:name", 8},   {"<t:table t:name", 13}, {"</t:table><t:table", 7},
                 {"</t:table></office", 9}};
    for (const auto& c : cases) {
        const std::size_t at = rest.find(c.tag);
        ASSERT_NE(at, std::string::npos) << c.tag;
        const std::size_t cut = at + c.before;
        // The run of x fills the first cell so that the cut lands on byte 1048576. Head and filler
        // together take 1048576 minus cut bytes, and the cut lies that many bytes into the rest.
        const std::string content = head + std::string((1u << 20) - head.size() - cut, 'x') + rest;
        // Checks the fixture itself: the bytes just before the boundary must be the start of the
        // tag, or the case would test nothing.
        ASSERT_EQ(content.substr((1u << 20) - c.before, c.before), c.tag.substr(0, c.before));
        const fs::path path = dir.file("cut.ods");
        fs::remove(path);
        write_zip(path, ods_parts(content));
        auto book = open(path);
        ASSERT_TRUE(book) << c.tag << ": " << book.error();
        EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"First", "Second"}))
            << c.tag.substr(0, c.before) << " | " << c.tag.substr(c.before);
    }
}

TEST(Ods, RepeatedRowsAndColumns) {
    TempDir dir;
    const fs::path path = dir.file("repeat.ods");
    // Four empty rows come first, then a header in C5 followed by the number 1 in D5 and E5, then
    // two rows with false in column D, one blank row, and 7 in E9.
    const std::string rows =
        row(cell("table:number-columns-repeated=\"5\""), "table:number-rows-repeated=\"4\"") +
        row(cell("table:number-columns-repeated=\"2\"") +
            cell("office:value-type=\"string\"", "<text:p>Header C5</text:p>") +
            cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"2\"") +
            cell("table:number-columns-repeated=\"3\"")) +
        row(cell("table:number-columns-repeated=\"3\"") +
                cell("office:value-type=\"boolean\" office:boolean-value=\"false\""),
            "table:number-rows-repeated=\"2\"") +
        row(cell("table:number-columns-repeated=\"9\"")) +
        row(cell("table:number-columns-repeated=\"4\"") +
            cell("office:value-type=\"float\" office:value=\"7\"")) +
        trailing_empty;
    write_zip(path, ods_parts(ods_content({{"Sheet1", rows}})));
    auto content = read_sheet(path);
    ASSERT_TRUE(content) << content.error();
    // The range runs from C5 to E9: first row 4 and first column 2 counted from zero, then five
    // rows and three columns. Leading and trailing repetitions are left out.
    EXPECT_EQ(content->range, (UsedRange{4, 2, 5, 3}));
    ASSERT_EQ(content->rows.size(), 5u);
    EXPECT_EQ(row_texts(content->rows[0]), (std::vector<std::string>{"Header C5", "1", "1"}));
    // The row stored once with a repeat of 2 has to come out twice. The blank row after it lies
    // inside the range and is delivered as three empty cells, not skipped.
    EXPECT_EQ(row_texts(content->rows[1]), (std::vector<std::string>{"", "false", ""}));
    EXPECT_EQ(row_texts(content->rows[2]), (std::vector<std::string>{"", "false", ""}));
    EXPECT_EQ(row_texts(content->rows[3]), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(row_texts(content->rows[4]), (std::vector<std::string>{"", "", "7"}));
}

// The encrypted case holds content that is not XML, so its message can only be right if the
// manifest is consulted before the content is parsed. The repetition case asks for 16384 times
// 1000000 filled cells, over sixteen billion, and must be refused rather than expanded.
TEST(Ods, RefusesWhatItCannotRead) {
    TempDir dir;
    const struct {
        const char* what;
        Parts parts;
        const char* error;
    } cases[] = {
        {"encrypted document",
         ods_parts("<garbage", "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/>"),
         "the document is encrypted (password-protected)"},
        {"no content",
         {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}},
         "the package has no part 'content.xml'"},
        {"repetition beyond any sheet",
         ods_parts(ods_content({{"S", row(cell("office:value-type=\"float\" office:value=\"1\" "
                                               "table:number-columns-repeated=\"16384\""),
                                          "table:number-rows-repeated=\"1000000\"")}})),
         "sheet"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.file("bad.ods");
        fs::remove(path);
        write_zip(path, c.parts);
        auto content = read_sheet(path);
        ASSERT_FALSE(content) << c.what;
        // A search, not a comparison, since the table gives only the part of the message that
        // matters.
        EXPECT_NE(content.error().find(c.error), std::string::npos) << c.what << ": " << content.error();
    }
}

TEST(Ods, RandomCorruptionNeverCrashes) {
    TempDir dir;
    const std::string content = ods_content(
        {{"A",
          row(cell("office:value-type=\"string\"", "<text:p>x<text:s text:c=\"3\"/>y</text:p>") +
              cell("office:value-type=\"float\" office:value=\"2\" table:number-columns-repeated=\"3\"")) +
              row(cell("office:value-type=\"date\" office:date-value=\"2023-01-01\""),
                  "table:number-rows-repeated=\"3\"") +
              trailing_empty},
         {"B", row(cell("office:value-type=\"boolean\" office:boolean-value=\"true\""))}});
    const fs::path source = dir.file("source.ods");
    write_zip(source, ods_parts(content));
    const std::string bytes = read_file(source);
    const fs::path target = dir.file("damaged.ods");
    // The fixed seed repeats the same sequence of damage on each run, so a failure can be
    // reproduced. Only the number of rounds depends on the machine.
    std::mt19937 rng(7);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    // The loop runs for 800 milliseconds but does at least 100 rounds, so a slow machine still
    // covers both kinds of damage.
    for (int k = 0; std::chrono::steady_clock::now() < deadline || k < 100; ++k) {
        if (k % 2 == 0) {
            write_file(target, mutate(bytes, rng));
        } else {
            // Here the XML is damaged before zipping, so the checksums match and the damage gets
            // past the zip layer to the XML reader. The even rounds damage the finished package
            // instead.
            fs::remove(target);
            write_zip(target, ods_parts(mutate(content, rng)));
        }
        read_everything(target);
    }
}

} // namespace
