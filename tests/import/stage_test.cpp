// Staging delimited text files: the staged copy, the whole-file record, ragged files, cancellation.
#include <thread>

#include <nlohmann/json.hpp>

#include "helpers.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"

namespace {

using import_test::count;
using import_test::open_connection;
using import_test::TempDir;

using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string numbered_csv(std::uint64_t rows) {
    std::string csv = "id,amount,day,note\n";
    csv.reserve(rows * 32);
    for (std::uint64_t i = 0; i < rows; ++i) {
        csv += std::to_string(i) + "," + std::to_string(i % 1000) + ".25,2024-01-" + (i % 2 ? "05" : "06") +
               "," + (i % 10 == 0 ? "" : "n") + "\n";
    }
    return csv;
}

std::int64_t staged_table_count(db::Connection& conn) {
    return count(conn, "SELECT count(*) FROM duckdb_tables() WHERE schema_name = '_staging'");
}

TEST(StageCsv, KeepsTheFirstRowsAndRecordsTheWholeFile) {
    TempDir dir;
    auto conn = open_connection();
    const auto path = dir.write("Big File.csv", numbered_csv(250000));
    std::atomic<bool> cancel{false};
    Progress progress;
    auto staged = import::stage_file(conn, path, std::string_view("Sheet1"), cancel,
                                     [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); });
    ASSERT_TRUE(staged.has_value()) << staged.error().message;
    EXPECT_EQ(progress, (Progress{{0, 0}, {250000, 250000}}));
    EXPECT_EQ(staged->row_count, 250000u);
    EXPECT_EQ(staged->sheet, std::nullopt);
    EXPECT_EQ(staged->file_path, path);
    EXPECT_EQ(staged->suggested_table, "big_file");
    EXPECT_EQ(count(conn, "SELECT count(*) FROM " + staging::staged_ref(staged->staging_id)), 100000);
    ASSERT_EQ(staged->columns.size(), 4u);
    EXPECT_EQ(staged->columns[0].suggested_kind, ColumnKind::Integer);
    EXPECT_EQ(staged->columns[1].suggested_kind, ColumnKind::Number);
    EXPECT_EQ(staged->columns[2].suggested_kind, ColumnKind::Date);
    EXPECT_EQ(staged->columns[3].blank_count, 25000u); // counted over the whole file
    EXPECT_EQ(staged->columns[0].samples, (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    const nlohmann::ordered_json json = *staged;
    EXPECT_TRUE(json["sheet"].is_null());
    EXPECT_EQ(json.dump().rfind("{\"staging_id\":\"" + staged->staging_id + "\",\"file_path\":", 0), 0u);

    auto check = staging::check_column(conn, staged->staging_id, "amount", ColumnKind::Integer, std::nullopt);
    ASSERT_TRUE(check.has_value()) << check.error().message;
    EXPECT_EQ(check->sample_rows, 100000u);
    EXPECT_EQ(check->invalid_count, 100000u);
    EXPECT_EQ(staging::check_column(conn, staged->staging_id, "Amount", ColumnKind::Integer, std::nullopt)
                  .error()
                  .message,
              "Unknown column 'Amount'");

    // The commit reads the whole file again, not the staged copy.
    auto committed =
        staging::commit(conn, staged->staging_id, "big", staging::default_specs(staged->columns));
    ASSERT_TRUE(committed.has_value()) << committed.error().message;
    EXPECT_EQ(committed->meta.row_count, 250000u);
    EXPECT_TRUE(committed->blanked.empty());
    EXPECT_EQ(count(conn, "SELECT count(*) FROM big WHERE day = DATE '2024-01-05'"), 125000);
    EXPECT_EQ(staged_table_count(conn), 0);
}

TEST(StageCsv, WholeFileCountsReadHardRowsPastTheStagedOnes) {
    // A byte-order mark, values holding line breaks and delimiters inside quotes, blanks made of
    // spaces or a no-break space, and more rows than are staged: the row count is of records, not
    // lines, and a value is blank when it is empty after trimming.
    TempDir dir;
    auto conn = open_connection();
    std::string csv = "\xEF\xBB\xBFname,amount,memo\n";
    const char* names[] = {"\"line one\nline two\"", "\"   \"", "\"\"", "Zo\xC3\xAB"};
    const char* amounts[] = {"", "\xC2\xA0", "12.5", "-3", "7"};
    for (int i = 0; i < 120000; ++i) {
        csv += std::string(names[i % 4]) + "," + amounts[i % 5] + "," + (i % 3 == 0 ? "\"a,b\"" : "x") + "\n";
    }
    std::atomic<bool> cancel{false};
    auto staged = import::stage_file(conn, dir.write("hard.csv", csv), std::nullopt, cancel,
                                     [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(staged.has_value()) << staged.error().message;
    EXPECT_EQ(staged->row_count, 120000u);
    ASSERT_EQ(staged->columns.size(), 3u);
    EXPECT_EQ(staged->columns[0].source, "name");
    EXPECT_EQ(staged->columns[0].blank_count, 60000u);
    EXPECT_EQ(staged->columns[1].blank_count, 48000u);
    EXPECT_EQ(staged->columns[2].blank_count, 0u);
    auto record = staging::csv_source(conn, std::nullopt, staged->staging_id);
    ASSERT_TRUE(record.has_value() && record->has_value());
    EXPECT_EQ((*record)->row_count, 120000u);
    EXPECT_EQ((*record)->non_blank, (std::vector<std::pair<std::string, std::uint64_t>>{
                                        {"name", 60000}, {"amount", 72000}, {"memo", 120000}}));
}

TEST(StageCsv, SmallFileHasNoSampleLimit) {
    TempDir dir;
    auto conn = open_connection();
    std::atomic<bool> cancel{false};
    auto staged = import::stage_file(conn, dir.write("e.csv", numbered_csv(100000)), std::nullopt, cancel,
                                     [](std::uint64_t, std::uint64_t) {});
    ASSERT_TRUE(staged.has_value()) << staged.error().message;
    auto check = staging::check_column(conn, staged->staging_id, "id", ColumnKind::Integer, std::nullopt);
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->sample_rows, std::nullopt);
    EXPECT_EQ(nlohmann::ordered_json(*check).dump(),
              "{\"invalid_count\":0,\"examples\":[],\"preview\":[[\"0\",\"0\"],[\"1\",\"1\"],[\"2\",\"2\"]],"
              "\"rounded_count\":0,\"leading_zero_count\":0,\"sample_rows\":null}");
}

// A row with another field count than the header near the top used to make the reader read the
// file as one column named after the header line, or skip every line above that row. Such a file
// is now refused naming the line; further down the reader itself refuses it, naming the line too.
TEST(StageCsv, RaggedFilesAreRefusedNeverCollapsed) {
    TempDir dir;
    auto conn = open_connection();
    std::atomic<bool> cancel{false};
    auto ignore = [](std::uint64_t, std::uint64_t) {};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"name,amount,date\nx,1\ny,2,2024-01-01\n", "line 2 has 2 fields but the header line has 3"},
        {"name;amount;date\r\nx;1;2024-01-01\r\ny;2;3;4\r\n",
         "line 3 has 4 fields but the header line has 3"},
        {"Exported 2024-01-01\nid,amount\n1,2\n", "line 2 has 2 fields but the header line has 1; if the "
                                                  "lines above it are a title, set Skip rows to 1"},
        {"a,\"b,c\",d\n1,\"x,\ny\",2\n3,4\n5,6,7\n", "line 4 has 2 fields but the header line has 3"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto staged = import::stage_file(conn, dir.write("r" + std::to_string(i) + ".csv", cases[i].first),
                                         std::nullopt, cancel, ignore);
        ASSERT_FALSE(staged.has_value()) << cases[i].first;
        EXPECT_EQ(staged.error().message, "CSV import failed: " + cases[i].second);
    }

    std::string csv = "a,b,c\n";
    for (int i = 0; i < 30000; ++i) {
        csv += i == 25000 ? "1,2,3,4\n" : std::to_string(i) + ",x,y\n";
    }
    auto long_late = import::stage_file(conn, dir.write("long.csv", csv), std::nullopt, cancel, ignore);
    ASSERT_FALSE(long_late.has_value());
    EXPECT_EQ(long_late.error().message.rfind("CSV import failed: ", 0), 0u) << long_late.error().message;
    EXPECT_NE(long_late.error().message.find("25002"), std::string::npos) << long_late.error().message;
    EXPECT_EQ(staged_table_count(conn), 0);

    // One column by nature, with the delimiter inside a value, still imports whole. (Ending on that
    // value, the reader took it for a two-field header over no rows: refused too.)
    auto names = import::stage_file(conn, dir.write("names.csv", "names\nAnn\nBob, Jr.\nCy\n"), std::nullopt,
                                    cancel, ignore);
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_EQ(names->columns.size(), 1u);
    EXPECT_EQ(names->columns[0].samples, (std::vector<std::string>{"Ann", "Bob, Jr.", "Cy"}));
    auto last = import::stage_file(conn, dir.write("last.csv", "names\nAnn\nBob, Jr.\n"), std::nullopt,
                                   cancel, ignore);
    ASSERT_FALSE(last.has_value());
    EXPECT_EQ(last.error().message,
              "CSV import failed: line 3 has 2 fields but the header line has 1; if the "
              "lines above it are a title, set Skip rows to 2");
}

TEST(StageCsv, CancelLeavesNothingBehind) {
    TempDir dir;
    auto conn = open_connection();
    const auto path = dir.write("c.csv", numbered_csv(300000));

    // The cancel arrives between statements: the flag alone stops the staging.
    std::atomic<bool> cancel{false};
    auto stopped = import::stage_file(conn, path, std::nullopt, cancel,
                                      [&](std::uint64_t, std::uint64_t) { cancel = true; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "Import cancelled");

    // The cancel interrupts a running statement: flag first, then the interrupt, as the cancel
    // command does. Whenever it lands, the answer is the same.
    for (int delay_ms : {0, 20, 60}) {
        std::atomic<bool> flag{false};
        auto handle = conn.interrupt_handle();
        std::thread canceller;
        auto staged = import::stage_file(conn, path, std::nullopt, flag, [&](std::uint64_t d, std::uint64_t) {
            if (d == 0) {
                canceller = std::thread([&, delay_ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                    flag = true;
                    handle.interrupt();
                });
            }
        });
        canceller.join();
        if (staged.has_value()) {
            // The whole staging finished before the cancel landed: it is then refused at the end.
            ADD_FAILURE() << "staging outran the cancel after " << delay_ms << " ms";
            continue;
        }
        EXPECT_EQ(staged.error().message, "Import cancelled") << delay_ms;
    }
    EXPECT_EQ(staged_table_count(conn), 0);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM _staging_meta.sources"), 0);
    EXPECT_EQ(count(conn, "SELECT count(*) FROM _staging_meta.non_blank"), 0);
}

TEST(StageCsv, KindDetectionMessagesPassThrough) {
    TempDir dir;
    auto conn = open_connection();
    std::atomic<bool> cancel{false};
    auto ignore = [](std::uint64_t, std::uint64_t) {};
    EXPECT_EQ(import::stage_file(conn, dir.file("gone.csv"), std::nullopt, cancel, ignore).error().message,
              "File not found: " + dir.file("gone.csv"));
    EXPECT_EQ(
        import::stage_file(conn, dir.write("n.json", "{}"), std::nullopt, cancel, ignore).error().message,
        "Unsupported file type .json. Supported formats: .xlsx, .xlsm, .xlsb, .xls, .ods, .csv, .tsv, .txt");
    EXPECT_EQ(staged_table_count(conn), 0);
}

} // namespace
