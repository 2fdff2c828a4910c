// FUZZYDUP ON Vendor LEVDISTANCE 2 through the whole command-run road (headless driver, parse,
// plan, the pairs written to a table) against the all-pairs self-join that measures every pair
// (the engine's levenshtein, which counts bytes, so the names are ASCII and both sides must find the
// same pairs), on 10,000, 50,000 and 200,000 vendor names.
//
// The all-pairs join grows with the square of the names: at 10,000 it runs in full; above that it
// runs on a slice of the pairs (the first records against all later ones, about as many pairs as the
// full run at 10,000) and its time is scaled by the share of pairs the slice holds: every pair costs
// the join the same. On every slice both sides must find the same pairs. Our side is timed as the run
// alone and as the run followed by the first grid page of its pairs; growth is of the latter.
//
// Then FUZZYDUP ON Vendor LEVDISTANCE 1 on 20,000 and 40,000 names against a python program finding
// the pairs one edit apart through the names' deletion neighbourhoods (fuzzy_dup_peer.py beside this
// file, which loads the names once), the two sides interleaved and their pair counts checked alike.
//
//     bench_fuzzy_dup [sizes...]     10000 50000 200000 by default (LEVDISTANCE 2)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ipc_driver.hpp"

namespace {

using namespace bench;

constexpr int repeats = 3;
// Pairs the reference measures per size; about what the full run at 10,000 measures.
constexpr double slice_pairs = 50e6;

// Vendor names: two or three words from a vocabulary of 50,000 invented words (letters drawn with
// their English frequencies), a legal-form suffix, and one in twenty a copy of an earlier name with
// one or two edits.
std::vector<std::string> vendor_names(std::size_t count) {
    std::mt19937 random(7);
    const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
    std::discrete_distribution<int> letter_of(
        {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28, 24, 24, 22, 20, 20, 19, 15, 10, 8, 2, 2, 1, 1});
    auto letter = [&] { return letters[letter_of(random)]; };
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 50000; ++i) {
        std::string word;
        for (int n = 3 + static_cast<int>(random() % 8); n > 0; --n) {
            word += letter();
        }
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        vocabulary.push_back(word);
    }
    const char* suffixes[] = {"Ltd", "Inc",  "GmbH", "LLC",      "Co",     "AG",     "SA",
                              "BV",  "Corp", "",     "Services", "Supply", "Trading"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        if (!names.empty() && random() % 20 == 0) {
            std::string name = names[random() % names.size()];
            for (int edits = 1 + static_cast<int>(random() % 2); edits > 0; --edits) {
                const std::size_t at = random() % (name.size() + 1);
                switch (random() % 3) {
                case 0:
                    name.insert(name.begin() + static_cast<std::ptrdiff_t>(at), letter());
                    break;
                case 1:
                    if (at < name.size()) {
                        name.erase(at, 1);
                    }
                    break;
                default:
                    if (at < name.size()) {
                        name[at] = letter();
                    }
                }
            }
            names.push_back(name);
            continue;
        }
        std::string name;
        for (int words = 2 + static_cast<int>(random() % 2); words > 0; --words) {
            name += vocabulary[random() % vocabulary.size()] + " ";
        }
        name += suffixes[random() % std::size(suffixes)];
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        names.push_back(name);
    }
    return names;
}

// The self-join of the FUZZYDUP statement without any pruning, on the records before `slice`.
std::string all_pairs(const std::string& table, std::uint64_t slice) {
    return "CREATE OR REPLACE TEMP TABLE reference AS SELECT row_number() OVER () - 1 AS rn, * FROM (WITH "
           "input AS "
           "(SELECT row_number() OVER () - 1 AS rn, * FROM " +
           table +
           ") SELECT a.Vendor AS Vendor, b.Vendor AS Vendor_MATCH, levenshtein(CAST(a.Vendor AS "
           "VARCHAR),CAST(b.Vendor "
           "AS VARCHAR)) AS LEV_DISTANCE, a.rn+1 AS RECORD_NUMBER, b.rn+1 AS MATCH_RECORD_NUMBER FROM input "
           "a JOIN "
           "input b ON a.rn<b.rn AND a.rn<" +
           std::to_string(slice) +
           " AND levenshtein(CAST(a.Vendor AS VARCHAR),CAST(b.Vendor AS VARCHAR))<=2 AND "
           "levenshtein(CAST(a.Vendor AS VARCHAR),CAST(b.Vendor AS VARCHAR))>0 ORDER BY a.rn,b.rn)";
}

// The first `slice` records against all later ones hold this many of the n(n-1)/2 pairs.
double pairs_before(double n, double slice) { return slice * (n - 1) - slice * (slice - 1) / 2; }

std::uint64_t slice_for(std::uint64_t n) {
    std::uint64_t slice = n;
    while (slice > 1 && pairs_before(static_cast<double>(n), static_cast<double>(slice)) > slice_pairs) {
        slice = slice * 9 / 10;
    }
    return slice;
}

std::uint64_t scalar(db::Connection& conn, const std::string& sql) {
    auto result = must(conn.query(sql), sql);
    return std::stoull(result.text(0, 0).value_or("0"));
}

struct Driven {
    Driver& driver;
    std::string table;
    int distance = 2;
    int runs = 0;

    // One run and the first page of its pairs, which land in a new table each time.
    Waited run(std::string& out) {
        out = "near_" + std::to_string(distance) + "_" + table + "_" + std::to_string(runs++);
        return run_waited(driver, table,
                          "FUZZYDUP ON Vendor LEVDISTANCE " + std::to_string(distance) + " TO " + out);
    }

    std::uint64_t count(const std::string& result, std::uint64_t slice) {
        const std::string args =
            nlohmann::json({{"workspace_id", "workspace"},
                            {"folder_id", "bench"},
                            {"table", result},
                            {"text", "COUNT IF RECORD_NUMBER <= " + std::to_string(slice)}})
                .dump();
        const auto reply = nlohmann::json::parse(driver.call("run_command", args));
        if (!reply.value("ok", false)) {
            die("count", Error{reply.dump()});
        }
        return std::stoull(reply["value"]["outcome"]["items"][0]["value"].get<std::string>());
    }
};

std::string csv_name(std::uint64_t n) { return "vendors_" + std::to_string(n) + ".csv"; }

} // namespace

int main(int argc, char** argv) {
    std::vector<std::uint64_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {10000, 50000, 200000};
    }
    ScratchDir dir("tessra_bench_fuzzy_dup");
    const fs::path databases =
        dir.path / "com.quarnglobal.desktop" / "workspaces" / "workspace" / "databases";
    {
        Driver driver(dir.path);
        const auto made = nlohmann::json::parse(
            driver.call("create_folder", R"({"workspace_id":"workspace","name":"Bench"})"));
        if (!made.value("ok", false)) {
            die("create_folder", Error{made.dump()});
        }
    }
    // LEVDISTANCE 1 on these, against the deletion-neighbourhood program.
    const std::uint64_t one_edit[] = {20000, 40000};
    std::vector<std::uint64_t> tables = sizes;
    for (std::uint64_t n : one_edit) {
        if (std::find(tables.begin(), tables.end(), n) == tables.end()) {
            tables.push_back(n);
        }
    }
    {
        db::Connection conn = open(databases / "bench.duckdb");
        for (std::uint64_t n : tables) {
            const fs::path csv = dir.path / csv_name(n);
            FILE* file = std::fopen(csv.c_str(), "w");
            std::fputs("Vendor\n", file);
            for (const auto& name : vendor_names(n)) {
                std::fprintf(file, "%s\n", name.c_str());
            }
            std::fclose(file);
            must(conn.execute("CREATE TABLE vendors_" + std::to_string(n) + " AS SELECT * FROM read_csv('" +
                              csv.string() + "', header=true, columns={'Vendor': 'VARCHAR'})"),
                 "create the table");
        }
        must(conn.execute("CHECKPOINT"), "checkpoint");
    }
    // The reference reads a copy, since the driver holds the folder's database file.
    fs::copy_file(databases / "bench.duckdb", dir.path / "reference.duckdb");
    db::Connection direct = open(dir.path / "reference.duckdb");
    Driver driver(dir.path);

    std::vector<double> ours_by_size;
    for (std::uint64_t n : sizes) {
        const std::string table = "vendors_" + std::to_string(n);
        Driven ours{driver, table};
        const std::uint64_t slice = slice_for(n);
        const double share = pairs_before(static_cast<double>(n), static_cast<double>(slice)) /
                             pairs_before(static_cast<double>(n), static_cast<double>(n));
        std::vector<Waited> waited;
        double reference = 0;
        std::string result;
        for (int i = 0; i < repeats; ++i) {
            waited.push_back(ours.run(result));
            if (i == 0) { // it takes minutes; once between the runs of ours is enough
                reference = timed([&] { must(direct.execute(all_pairs(table, slice)), "reference"); });
            }
        }
        const std::uint64_t expected = scalar(direct, "SELECT count(*) FROM reference");
        const std::uint64_t found = ours.count(result, slice);
        if (found != expected) {
            die("check",
                Error{table + ": FUZZYDUP found " + std::to_string(found) + " pairs among the first " +
                      std::to_string(slice) + " records, the all-pairs join " + std::to_string(expected)});
        }
        const double estimated = reference / share;
        const double best = summary(waited).waited;
        print_waited("fuzzy_dup", "n=" + std::to_string(n), n, "all_pairs", estimated, waited,
                     " pairs_checked=" + std::to_string(found) +
                         (slice < n ? " (all pairs scaled from a slice)" : ""));
        ours_by_size.push_back(best);
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        const double growth = std::log(ours_by_size[i] / ours_by_size[i - 1]) /
                              std::log(static_cast<double>(sizes[i]) / static_cast<double>(sizes[i - 1]));
        std::printf("fuzzy_dup growth %llu->%llu: time ~ n^%.2f (the all-pairs join: n^2)\n",
                    static_cast<unsigned long long>(sizes[i - 1]), static_cast<unsigned long long>(sizes[i]),
                    growth);
    }

    std::vector<double> one_edit_times;
    for (std::uint64_t n : one_edit) {
        Driven ours{driver, "vendors_" + std::to_string(n), 1};
        PythonPeer peer(fs::path(TESSRA_BENCH_DIR) / "fuzzy_dup_peer.py", dir.path / csv_name(n), "peer");
        std::vector<Waited> waited;
        std::vector<double> theirs;
        std::string result;
        for (int i = 0; i < repeats; ++i) {
            waited.push_back(ours.run(result));
            const auto [seconds, pairs] = peer.seconds_and_count();
            const std::uint64_t found = waited.back().value["outcome"]["meta"]["row_count"];
            if (found != pairs) {
                die("check", Error{ours.table + ": FUZZYDUP LEVDISTANCE 1 found " + std::to_string(found) +
                                   " pairs, the deletion-neighbourhood program " + std::to_string(pairs)});
            }
            theirs.push_back(seconds);
        }
        print_waited("fuzzy_dup", "k=1 n=" + std::to_string(n), n, "deletion_python", fastest(theirs),
                     waited);
        one_edit_times.push_back(summary(waited).waited);
    }
    std::printf("fuzzy_dup k=1 growth %llu->%llu: %.2fx\n", static_cast<unsigned long long>(one_edit[0]),
                static_cast<unsigned long long>(one_edit[1]), one_edit_times[1] / one_edit_times[0]);
    return 0;
}
