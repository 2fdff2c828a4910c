// The import wizard's road through the headless driver against the bare stage and commit of the
// same file. The wizard checks the conversion of every typed column as soon as the file is staged,
// checks a column again when its format is changed, and may commit before the checks have answered;
// the bare road only stages and commits.
//
//     bench_import_wizard [rows]     rows also from TESSRA_BENCH_ROWS; 10,000,000 (about 1 GB) by default
//
// Both roads run three times, interleaved, in one driver; the fastest run of each is compared.
#include <future>

#include "base/names.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;
using nlohmann::json;

json must_answer(Driver& driver, const std::string& cmd, const json& args) {
    const auto reply = json::parse(driver.call(cmd, args.dump()));
    if (!reply.value("ok", false)) {
        die(cmd, Error{reply.dump()});
    }
    return reply["value"];
}

void generate(const fs::path& csv, std::uint64_t rows) {
    auto conn = open("");
    must(conn.execute("COPY (SELECT i AS id, (i * 7919) % 1000003 AS quantity, "
                      "round(((i * 104729) % 10000000) / 100.0, 2) AS amount, "
                      "DATE '2000-01-01' + CAST(i % 9000 AS INTEGER) AS posted, "
                      "strftime(DATE '2010-01-01' + CAST((i * 13) % 5000 AS INTEGER), '%d/%m/%Y') AS due, "
                      "'customer ' || ((i * 17) % 250000) AS customer FROM range(" +
                      std::to_string(rows) + ") r(i)) TO " + names::quote_literal(csv.string()) +
                      " (HEADER)"),
         "generate");
}

json columns_of(const json& staged) {
    json columns = json::array();
    for (const auto& c : staged["columns"]) {
        columns.push_back({{"source", c["source"]},
                           {"name", c["suggested_name"]},
                           {"kind", c["suggested_kind"]},
                           {"format", c["suggested_format"]},
                           {"include", true}});
    }
    return columns;
}

// Stage and commit; with `wizard`, the checks go out between them and are answered after.
double import_once(Driver& driver, const fs::path& csv, const std::string& table, bool wizard) {
    const json ids = {{"workspace_id", "workspace"}};
    std::vector<std::future<std::string>> checks;
    const double seconds = timed([&] {
        const json staged =
            must_answer(driver, "stage_import", {{"workspace_id", "workspace"}, {"file_path", csv.string()}});
        const json columns = columns_of(staged);
        if (wizard) {
            auto check = [&](const json& column, const json& format) {
                const json args = {{"workspace_id", "workspace"},
                                   {"staging_id", staged["staging_id"]},
                                   {"source", column["source"]},
                                   {"kind", column["kind"]},
                                   {"format", format}};
                checks.push_back(std::async(std::launch::async, [&driver, args] {
                    return driver.call("check_import_column", args.dump());
                }));
            };
            for (const auto& column : columns) {
                if (column["kind"] != "text") {
                    check(column, column["format"]);
                }
            }
            // The user tries another format on the day-first column before committing.
            for (const auto& column : columns) {
                if (column["source"] == "due") {
                    check(column, "%m/%d/%Y");
                    check(column, column["format"]);
                }
            }
        }
        must_answer(driver, "commit_import",
                    {{"workspace_id", "workspace"},
                     {"folder_id", "bench"},
                     {"staging_id", staged["staging_id"]},
                     {"table_name", table},
                     {"columns", columns}});
    });
    for (auto& c : checks) {
        const auto reply = json::parse(c.get());
        const std::string error = reply.value("ok", false) ? "" : reply["error"].dump();
        if (!error.empty() && error.find("cancelled") == std::string::npos &&
            error.find("no longer available") == std::string::npos) {
            die("check_import_column", Error{error});
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 10'000'000);
    ScratchDir dir("tessra_bench_import_wizard");
    const fs::path csv = dir.path / "generated.csv";
    generate(csv, rows);
    Driver driver(dir.path);
    must_answer(driver, "create_folder", {{"workspace_id", "workspace"}, {"name", "Bench"}});

    std::vector<double> bare, wizard;
    for (int round = 0; round < 3; ++round) {
        bare.push_back(import_once(driver, csv, "bare_" + std::to_string(round), false));
        wizard.push_back(import_once(driver, csv, "wizard_" + std::to_string(round), true));
    }
    std::printf("import_wizard rows=%llu size=%.0fMB wizard=%.2fs stage_commit=%.2fs ratio=%.2f\n",
                static_cast<unsigned long long>(rows), fs::file_size(csv) / 1e6, fastest(wizard),
                fastest(bare), fastest(wizard) / fastest(bare));
    return 0;
}
