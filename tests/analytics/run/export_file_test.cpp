/*
 * Checks exporting a database table to a file and appending to one, using a real database in a
 * temporary directory. The fixture builds two small tables that share one column, and most tests
 * export them, then compare the bytes on disk with literal text. Failure cases check that existing
 * files keep their contents, and several tests finish by looking for temporary export files left
 * behind. The last test runs many exports at once on separate connections.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using analytics::executor::export_file;
using analytics::testing::Engine;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

class ExportFileTest : public ::testing::Test {
  protected:
    // Static because it runs while the members are still being initialised; it makes the
    // directories before the engine opens the database file in them.
    static std::string folder_db(const TempDir& dir) {
        fs::create_directories(dir / "ws" / "databases");
        return (dir / "ws" / "databases" / "f.duckdb").string();
    }

    void SetUp() override {
        // The comma in 'y, z' forces quotes in CSV but not in tab-delimited output. Only column B
        // is in both tables, so an append has to match by name and widen the header.
        engine.exec("CREATE TABLE t AS SELECT * FROM (VALUES (1, 'x'), (2, 'y, z')) v(A, B);"
                    "CREATE TABLE u AS SELECT * FROM (VALUES ('b1', 10)) v(B, C)");
    }

    std::expected<void, analytics::error::CommandError> write(const std::string& path, bool append = false,
                                                              const std::string& table = "t") {
        // A relative path lands in the directory of the database file that key names, so tests
        // read results back from databases.
        return export_file(engine.conn, key, TableRef::main(table), path, append);
    }

    // Names in the folder's directory that are temporary export files.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(databases)) {
            if (entry.path().filename().string().starts_with(".quarn-export-")) {
                out.push_back(entry.path().filename().string());
            }
        }
        return out;
    }

    TempDir dir;
    std::string key = folder_db(dir);
    fs::path databases = dir / "ws" / "databases";
    // Must stay declared after dir and key: members are built in order, so the directory exists
    // before the engine opens, and the engine is destroyed before dir.
    Engine engine{key};
};

TEST_F(ExportFileTest, CsvAndTextFilesGetAHeaderAndTheirDelimiter) {
    ASSERT_TRUE(write("out.csv"));
    EXPECT_EQ(read_file(databases / "out.csv"), "A,B\n1,x\n2,\"y, z\"\n");
    // The upper-case extension shows that the format is chosen without regard to case.
    for (const char* name : {"out.TXT", "out.tsv"}) {
        ASSERT_TRUE(write(name));
        EXPECT_EQ(read_file(databases / name), "A\tB\n1\tx\n2\ty, z\n") << name;
    }
    const fs::path absolute = dir / "elsewhere.csv";
    ASSERT_TRUE(write(absolute.string()));
    EXPECT_TRUE(fs::exists(absolute));
    // An apostrophe would end a SQL string literal early if the path were put into a statement
    // unescaped.
    ASSERT_TRUE(write("it's here.csv"));
    EXPECT_EQ(read_file(databases / "it's here.csv"), "A,B\n1,x\n2,\"y, z\"\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportFileTest, AppendUnitesTheFileAndTheTableByColumnName) {
    // Appending to a file that does not exist yet gives the same bytes as a plain export.
    ASSERT_TRUE(write("new.csv", true));
    EXPECT_EQ(read_file(databases / "new.csv"), "A,B\n1,x\n2,\"y, z\"\n");
    // Table u has no A and the file has no C, so the old rows gain an empty last cell and the new
    // row starts with one: ",b1,10".
    ASSERT_TRUE(write("new.csv", true, "u"));
    EXPECT_EQ(read_file(databases / "new.csv"), "A,B,C\n1,x,\n2,\"y, z\",\n,b1,10\n");
    ASSERT_TRUE(write("tabs.txt"));
    ASSERT_TRUE(write("tabs.txt", true, "u"));
    EXPECT_EQ(read_file(databases / "tabs.txt"), "A\tB\tC\n1\tx\t\n2\ty, z\t\n\tb1\t10\n");
}

TEST_F(ExportFileTest, JsonGoesThroughTheTableExportAndCannotAppend) {
    ASSERT_TRUE(write("out.json")) << write("out.json").error().message;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // checks.
    const auto parsed = nlohmann::json::parse(read_file(databases / "out.json"), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded());
    auto refused = write("out.json", true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              analytics::error::CommandError("APPEND works only with CSV or TXT exports", 0, 0));
}

TEST_F(ExportFileTest, AFailedCopyLeavesNoTargetAndNoTemporaryFile) {
    auto failed = write("missing/out.csv");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("Export failed: ")) << failed.error().message;
    EXPECT_FALSE(fs::exists(databases / "missing"));
    // The unbalanced quotes make the existing file unreadable as CSV, so the append fails while
    // reading it and must leave its bytes alone.
    write_file(databases / "out.csv", "A,B\nbroken\"line\n\"\n");
    auto unreadable = write("out.csv", true, "u");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(read_file(databases / "out.csv"), "A,B\nbroken\"line\n\"\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportFileTest, TheApplicationsOwnFilesAreNeverReplaced) {
    const fs::path manifest = dir / "ws" / ".manifest.json";
    write_file(manifest, "{\"folders\":[]}");
    write_file(dir / "ws" / ".staging.duckdb", "staging");
    fs::create_directory_symlink(databases, dir / "ws" / "dbs");
    fs::create_symlink(databases / "f.duckdb", databases / "link.csv");
    fs::create_symlink(dir / "ws" / ".staging.duckdb", databases / "staging.json");
    write_file(databases / "f.duckdb.wal", "");
    fs::create_symlink(databases / "f.duckdb.wal", databases / "wal.txt");
    const std::vector<std::string> targets = {
        "../.manifest.json", "../dbs/../.manifest.json",        manifest.string(), "link.csv", "staging.json",
        "wal.txt",           "./../databases/../.MANIFEST.JSON"};
    for (const auto& target : targets) {
        // Append on a JSON target still expects this message, so the target check has to come
        // before the refusal to append to JSON.
        for (bool append : {false, true}) {
            auto refused = write(target, append);
            ASSERT_FALSE(refused) << target;
            EXPECT_EQ(
                refused.error().message,
                "Export target '" + target +
                    "' is not a valid output file: it would replace one of the application's own files");
        }
    }
    EXPECT_EQ(read_file(manifest), "{\"folders\":[]}");
    // Moving a finished export over the link would have turned it into a regular file.
    EXPECT_TRUE(fs::is_symlink(databases / "link.csv"));
    EXPECT_EQ(engine.scalar("SELECT count(*) FROM t"), "2"); // the database is intact
}

TEST_F(ExportFileTest, SimultaneousExportsIntoOneDirectoryKeepTheirOwnFiles) {
    constexpr int exports = 12;
    for (int i = 0; i < exports; ++i) {
        engine.exec("CREATE TABLE p" + std::to_string(i) + " AS SELECT " + std::to_string(i) +
                    " AS n FROM range(2000)");
    }
    std::vector<std::future<bool>> running;
    for (int i = 0; i < exports; ++i) {
        // The async policy gives each export its own thread; the default policy could defer them
        // to get() and run them one by one. The index is captured by value because the loop goes
        // on changing it.
        running.push_back(std::async(std::launch::async, [this, i] {
            auto conn = engine.conn.clone();
            return static_cast<bool>(export_file(*conn, key, TableRef::main("p" + std::to_string(i)),
                                                 "p" + std::to_string(i) + ".csv", false));
        }));
    }
    for (int i = 0; i < exports; ++i) {
        EXPECT_TRUE(running[i].get()) << i;
        const std::string content = read_file(databases / ("p" + std::to_string(i) + ".csv"));
        const std::string line = std::to_string(i) + "\n";
        std::size_t count = 0;
        // Skips the header, then steps by one row's length, which is constant within a file: for
        // table 11 each row is "11\n", 3 bytes. A row from another table would not match and the
        // count would fall short of 2000.
        for (std::size_t at = content.find('\n') + 1; at < content.size(); at += line.size()) {
            count += content.compare(at, line.size(), line) == 0 ? 1 : 0;
        }
        EXPECT_EQ(count, 2000u) << i;
    }
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
