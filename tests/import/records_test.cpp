// Reading the import records the interface sends, with the reader's exact messages.
#include <gtest/gtest.h>

#include "import/import_json.hpp"
#include "json/document.hpp"

namespace {

// Parses the text and hands the document's root to the reader for T, so the tests state a record
// as the JSON that is sent and check either its value or its exact error. The text has to be
// well-formed JSON: only the reading of the record may fail.
template <class T> json::Read<T> read_text(const std::string& text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return json::read<T>(json::Value((*doc)->root(), **doc));
}

TEST(ImportRecords, ColumnKinds) {
    EXPECT_EQ(read_text<ColumnKind>("\"datetime\"").value(), ColumnKind::Datetime);
    // A kind may also come as an object with the variant's name as its one key and null as the
    // value.
    EXPECT_EQ(read_text<ColumnKind>("{\"date\":null}").value(), ColumnKind::Date);
    const std::string listed = "expected one of `text`, `integer`, `number`, `currency`, `date`, `datetime`, "
                               "`time`, `boolean`";
    // Variant names match by case, so `Date` is as unknown as `money`, and the message repeats the
    // name as it was sent.
    EXPECT_EQ(read_text<ColumnKind>("\"Date\"").error(), "unknown variant `Date`, " + listed);
    EXPECT_EQ(read_text<ColumnKind>("\"money\"").error(), "unknown variant `money`, " + listed);
}

TEST(ImportRecords, ColumnSpecs) {
    using Spec = staging::ColumnSpec;
    auto minimal = read_text<Spec>(R"({"source":"a","name":"A","kind":"integer"})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(minimal->format, std::nullopt);
    EXPECT_TRUE(minimal->include);

    // The unknown key `x` is passed over, and a null format does not fail the read.
    auto full =
        read_text<Spec>(R"({"source":"a","name":"A","kind":"date","format":null,"include":false,"x":1})");
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_FALSE(full->include);
    EXPECT_EQ(full->kind, ColumnKind::Date);

    // An array fills the fields in the order source, name, kind, format, include; the missing
    // fifth element leaves include at true.
    auto positional = read_text<Spec>(R"(["a","A","date","%d/%m/%Y"])");
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_EQ(positional->format, "%d/%m/%Y");
    EXPECT_TRUE(positional->include);

    // The first record lacks both name and kind, and the error names just the earlier field.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"source":"a"})", "missing field `name`"},
        {R"({"source":"a","source":"b","name":"A","kind":"text"})", "duplicate field `source`"},
        {R"({"source":1,"name":"A","kind":"text"})", "invalid type: integer `1`, expected a string"},
        {R"({"source":"a","name":"A","kind":"text","include":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"("a")", "invalid type: string \"a\", expected struct ColumnSpec"},
    };
    for (const auto& [text, message] : refused) {
        auto r = read_text<Spec>(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error(), message) << text;
    }
    // Two elements leave kind without a value, and six are one more than the record has fields.
    EXPECT_FALSE(read_text<Spec>(R"(["a","A"])").has_value());
    EXPECT_FALSE(read_text<Spec>(R"(["a","A","text",null,true,1])").has_value());
}

TEST(ImportRecords, RowColumns) {
    auto pair = read_text<import::RowColumn>(R"(["amount","currency"])");
    ASSERT_TRUE(pair.has_value()) << pair.error();
    EXPECT_EQ(pair->name, "amount");
    EXPECT_EQ(pair->kind, ColumnKind::Currency);
    EXPECT_EQ(read_text<import::RowColumn>(R"({"kind":"text"})").error(), "missing field `name`");
    EXPECT_EQ(read_text<import::RowColumn>(R"({"name":"a","name":"b","kind":"text"})").error(),
              "duplicate field `name`");
}

} // namespace
