#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "support/temp_dir.hpp"

// A user's field may carry any name, those of the columns the commands' SQL works with included: every
// command run on a table whose fields are named like its working columns gives what it gives on the
// same table with those fields named otherwise.
namespace {

namespace executor = analytics::executor;
using analytics::testing::Engine;
using testing_support::TempDir;

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The names the commands' SQL has given its own columns, each a field of the table `named`; the
// table `plain` holds the same values under other names ("f_" for the leading "__", or "g_" and the name).
const std::vector<std::string> internal_names = {
    "__tessra_rn",
    "__tessra_ok",
    "__tessra_run",
    "__tessra_change",
    "__tessra_guess",
    "__tessra_stratum",
    "__tessra_first",
    "__tessra_rank",
    "__tessra_side",
    "__tessra_dup_count",
    "__tessra_dup_key0",
    "__tessra_rn_2",
    "__rank",
    "__previous_rank",
    "__dup_count",
    "__dup_key0",
    "__n",
    "__p",
    "__k",
    "__value",
    "__tick",
    "__ord",
    "__prev",
    "__cum",
    "__id",
    "__cell",
    "__digit",
    "__act",
    "__src",
    "__r",
    "__g",
    "__c",
    "__a",
    "__h",
    "__d",
    "__tessra_previous_0",
    "__last",
    "__next",
    "__raw",
    "__pi",
    "__npi",
    "__u0",
    "__gfirst",
    "__before",
    "__exact",
    "__exact_cum",
    "__exact_prev",
    "__point",
    "__draw_no",
    "__cells",
    "point",
    "draw_no",
};

std::string plain_name(const std::string& name) {
    return name.starts_with("__") ? "f_" + name.substr(2) : "g_" + name;
}

// The statement as written for the plain table: the fields it names by their plain names.
std::string plain_statement(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word(text.substr(at, end - at));
        if (std::find(internal_names.begin(), internal_names.end(), word) != internal_names.end()) {
            word = plain_name(word);
        }
        out += word + (end < text.size() ? " " : "");
        at = end + 1;
    }
    return out;
}

class WorkingNames : public ::testing::TestWithParam<const char*> {
  protected:
    static std::string folder_db(const TempDir& dir) {
        std::filesystem::create_directories(dir / "ws" / "databases");
        return (dir / "ws" / "databases" / "f.duckdb").string();
    }

    void SetUp() override {
        // Twelve records: vendors in runs, amounts with a gap and repeats, days in and out of order.
        const std::string base =
            "SELECT i AS Id, ['acme','acme','bolt','bolt','bolt','core','acme','dart','dart','core','acme',"
            "'bolt'][i] AS Vendor, ['N','S'][1 + i % 2] AS Region, CAST([10, 20, 20, 35, 50, 50, 65, 80, 95, "
            "110, 20, 125][i] AS DECIMAL(10,2)) AS Amount, DATE '2024-01-01' + "
            "[1,2,4,3,8,9,9,12,15,16,20,21][i] "
            "AS Day, [1,2,3,5,6,7,8,10,11,12,13,14][i] AS Seq FROM range(1, 13) t(i)";
        // The same amounts as reals too, whose monetary sample the run draws itself.
        const std::string priced = "SELECT *, CAST(Amount AS DOUBLE) AS Price FROM (" + base + ")";
        std::string named = "CREATE TABLE named AS SELECT *";
        std::string plain = "CREATE TABLE plain AS SELECT *";
        for (std::size_t i = 0; i < internal_names.size(); ++i) {
            // Values that differ from record to record, so that a field read in the place of a working
            // column changes the answer.
            const std::string value = "(Id * 7 + " + std::to_string(i) + ") % 5";
            named += ", " + value + " AS \"" + internal_names[i] + "\"";
            plain += ", " + value + " AS \"" + plain_name(internal_names[i]) + "\"";
        }
        engine.exec(named + " FROM (" + priced + ");" + plain + " FROM (" + priced + ");");
        engine.exec("CREATE TABLE vend AS SELECT * FROM (VALUES ('acme', 'A'), ('bolt', 'B'), ('core', 'C')) "
                    "v(Vendor, Name)");
        ASSERT_TRUE(state.start_session(key, engine.conn));
    }

    // The rows a statement answers: its scalar values, or its output table's columns and rows in stored
    // order, the plain table's field names put back as the named table's.
    Rows answer(std::string_view text, std::string_view table) {
        // MERGE and FIRSTUSE read the table itself a second time, the join commands a small one.
        const bool itself = text.starts_with("MERGE") || text.starts_with("FIRSTUSE");
        const std::string open = "OPEN " + std::string(itself ? table : "vend") + " SECONDARY";
        auto secondary = executor::run_command(engine.conn, state, key, table, open, 0);
        EXPECT_TRUE(secondary) << secondary.error().to_string();
        // A command that writes a table writes one per input table.
        std::string own = table == "plain" ? plain_statement(text) : std::string(text);
        if (const auto to = own.find("TO '"); to != std::string::npos) {
            own.insert(to + 4, std::string(table) + "_");
        }
        auto reply = executor::run_command(engine.conn, state, key, table, own, 0);
        if (!reply) {
            return {{"error: " + reply.error().message}};
        }
        Rows out;
        if (const auto* scalars = std::get_if<executor::ScalarsOutcome>(&reply->outcome)) {
            for (const auto& item : scalars->items) {
                out.push_back({item.var, item.value});
            }
            return out;
        }
        const auto& outcome = std::get<executor::TableOutcome>(reply->outcome);
        std::vector<std::optional<std::string>> header;
        for (auto& row : engine.rows("SELECT column_name FROM (DESCRIBE " + outcome.table + ")")) {
            std::string name = *row[0];
            for (const auto& internal : internal_names) {
                if (name == plain_name(internal)) {
                    name = internal;
                }
            }
            if (const auto at = name.find(" (" + std::string(table) + ")"); at != std::string::npos) {
                name = name.substr(0, at) + " (input)";
            }
            header.push_back(name);
        }
        out.push_back(header);
        for (auto& row : engine.rows("SELECT * FROM " + outcome.table)) {
            // Field names shown as values (TRANSPOSE's labels, without one leading underscore) and
            // the secondary table's name in FIRSTUSE's label are put back too.
            for (auto& cell : row) {
                for (const auto& internal : internal_names) {
                    if (cell == plain_name(internal)) {
                        cell = internal.substr(internal.starts_with("_") ? 1 : 0);
                    }
                }
            }
            out.push_back(row);
        }
        return out;
    }

    TempDir dir;
    std::string key = folder_db(dir);
    Engine engine{key};
    analytics::AnalyticsState state;
};

TEST_P(WorkingNames, NeverStandForAUsersField) {
    const std::string text = GetParam();
    const Rows plain = answer(text, "plain");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(plain[0][0].value_or("").starts_with("error: ")) << text << ": " << *plain[0][0];
    const Rows named = answer(text, "named");
    // Row by row, so that a difference shows whole.
    ASSERT_EQ(named.size(), plain.size()) << text << (named.empty() ? "" : ": " + named[0][0].value_or(""));
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(named[i], plain[i]) << text << ", row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, WorkingNames,
    ::testing::Values(
        "COUNT IF Amount > 20", "TOTAL Amount WHILE Seq < 12", "EXTRACT RECORD IF Amount > 20",
        "EXTRACT FIELDS Id Vendor WHILE Amount < 100 FIRST 8", "SORT ON Vendor Amount D",
        "SUMMARIZE ON Vendor SUBTOTAL Amount", "SUMMARIZE ON Vendor SUBTOTAL Amount PRESORT",
        "CLASSIFY ON Vendor SUBTOTAL Amount", "STRATIFY ON Amount MINIMUM 0 MAXIMUM 150 INTERVALS 3",
        "AGE ON Day CUTOFF 20240201 INTERVAL 10,20,30", "BENFORD ON Amount", "STATISTICS ON Amount",
        "DUPLICATES ON Vendor Amount", "DUPLICATES ON Vendor PRESORT", "GAPS ON Seq", "GAPS ON Day MISSING 2",
        "GAPS ON Amount PRESORT", "SEQUENCE ON Day", "SEQUENCE ON Day ORDER Seq D", "SEQUENCE ON Day PRESORT",
        "SAMPLE ON RECORD INTERVAL 3 "
        "FIXED 1 RECORD",
        "SAMPLE ON Amount INTERVAL 40 FIXED 5 FIELDS Id Amount",
        "SAMPLE ON Price INTERVAL 40 FIXED 5 FIELDS Id Price",
        "SAMPLE ON Amount CELL INTERVAL 40 RANDOM 3 FIELDS Id Amount",
        "SAMPLE ON Amount NUMBER 4 RANDOM 7 FIELDS Id Amount",
        "SAMPLE ON Price NUMBER 4 RANDOM 7 NOREPLACEMENT SUBSAMPLE FIELDS Id Price",
        // Fields named like working columns, carried beside them by name.
        "GAPS ON Day EVERY 1 DAY BY __raw", "GAPS ON Day EVERY 3 DAY BY __pi __next FIRST MISS",
        "GAPS ON Day EVERY 1 DAY BY __u0 SUMMARY", "GAPS ON Day EVERY 2 DAY BY __npi EACH PERIOD",
        "STATISTICS ON __ord Amount", "CROSSTAB ON Vendor COLUMNS Region COUNT",
        "PIVOT ROWS Vendor COLUMNS Region VALUES SUM(Amount)", "TRANSPOSE",
        "CLUSTER ON Amount Seq KVALUE 2 ITERATIONS 5 INITIALIZATIONS 2 SEED 1 TO 'clusters'",
        "CLEAN ON Vendor REMOVE 'a'", "LOCATE RECORD 3", "DEFINE FIELD Twice COMPUTED Amount * 2",
        "VERIFY FIELDS ALL", "FUZZYDUP ON Vendor LEVDISTANCE 1 TO 'fuzzy'",
        "JOIN PKEY Vendor FIELDS ALL SKEY Vendor WITH Name", "MERGE ON Vendor TO 'merged'",
        "FUZZYJOIN LEVDISTANCE DISTANCE 1 PKEY Vendor SKEY Vendor FIELDS Id TO 'fj'",
        "FIRSTUSE ON Day PKEY Vendor SKEY Vendor ACTIVATED Day",
        "COMPUTE PRINCIPAL Amount RATE 5 TERM 2 UNIT YEARS", "CALCULATE 1 + 2"));

} // namespace
