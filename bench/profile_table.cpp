// Profile of a table with eight columns of every profile kind (the table-profile command's path,
// computed anew and stored in the cache) against the same statements run directly on the engine:
// one aggregate over every column, then the histograms, top values and periods it calls for.
//
//     bench_profile_table [rows]     rows also from TESSRA_BENCH_ROWS; 5,000,000 by default
#include <cmath>

#include "base/text.hpp"
#include "bench_support.hpp"
#include "profile/profile.hpp"

namespace {

using namespace bench;

// Fills `t` by formula from the row number, so equal row counts give equal data and no column
// holds a NULL. Customer names repeat after 250,000 rows, categories after 12 and dates after
// 9,000 days.
void generate(const fs::path& db_path, std::uint64_t rows) {
    auto conn = open(db_path);
    must(conn.execute("CREATE TABLE t AS SELECT i AS id, (i * 104729 % 10000000) / 100.0 AS amount, "
                      "CAST((i * 7919) % 1000003 AS DECIMAL(18,2)) AS price, "
                      "'customer ' || ((i * 17) % 250000) AS customer, 'category ' || (i % 12) AS category, "
                      "DATE '2000-01-01' + CAST(i % 9000 AS INTEGER) AS posted, "
                      "TIMESTAMP '2023-01-01 00:00:00' + to_seconds(i % 20000000) AS stamp, "
                      "i % 3 = 0 AS flag FROM range(" +
                      std::to_string(rows) + ") r(i)"),
         "generate");
    // Moves the new table from the write-ahead log into the database file, which the later runs
    // open by path.
    must(conn.execute("CHECKPOINT"), "checkpoint");
}

// The statements a profile of `t` runs, with the bounds it finds written in as literals.
void statements(db::Connection& conn) {
    const char* numeric[] = {"id", "amount", "price"};
    std::string list;
    for (const char* c : numeric) {
        const std::string x = text::format("CAST(\"{}\" AS DOUBLE)", c);
        // Each numeric column adds exactly eleven results, numbered 0 to 10, with the 1st and 99th
        // percentiles last at 9 and 10. The histogram loop below finds its bounds by these
        // positions, so adding or reordering an aggregate means changing its offsets too.
        list +=
            text::format("count(\"{}\"), avg({}), median({}), min({}), max({}), stddev_samp({}), sum({}), "
                         "count_if(\"{}\" = 0), count_if(\"{}\" < 0), quantile_cont({}, 0.01), "
                         "quantile_cont({}, 0.99), ",
                         c, x, x, x, x, x, x, c, c, x, x);
    }
    for (const char* c : {"customer", "category"}) {
        list += text::format("count(\"{}\"), count(DISTINCT \"{}\"), ", c, c);
    }
    for (const char* c : {"posted", "stamp"}) {
        list += text::format("count(\"{}\"), CAST(min(\"{}\") AS VARCHAR), CAST(max(\"{}\") AS VARCHAR), "
                             "date_diff('month', min(\"{}\"), max(\"{}\")), ",
                             c, c, c, c, c);
    }
    // The pieces above each end in a comma; this last one has none and closes the select list.
    list += "count(\"flag\"), count_if(\"flag\"), count_if(NOT \"flag\")";
    auto row = must(conn.query("SELECT " + list + " FROM \"main\".\"t\""), "aggregate");
    for (int i = 0; i < 3; ++i) {
        // Column i starts at result i * 11, so `price` (i = 2) has its percentiles at 31 and 32.
        // The table needs at least one row, since a percentile over no rows is NULL and there
        // would be no value to dereference.
        const double lo = *row.real(i * 11 + 9, 0);
        const double hi = *row.real(i * 11 + 10, 0);
        const std::string x = text::format("CAST(\"{}\" AS DOUBLE)", numeric[i]);
        const double width = (hi - lo) / 20;
        // Twenty equal bins span the two percentiles, and BETWEEN drops the tails outside them. A
        // value equal to the upper bound would land in bin 20, so least() puts it in 19: with
        // bounds 0 and 100 the width is 5, 12 goes to bin 2 and 100 to bin 19.
        must(conn.query(text::format("SELECT least(CAST(floor(({} - {}) / {}) AS BIGINT), 19) AS b, count(*) "
                                     "FROM \"main\".\"t\" WHERE {} BETWEEN {} AND {} GROUP BY b",
                                     x, text::format("{}", lo), text::format("{}", width), x, lo, hi)),
             "histogram");
    }
    for (const char* c : {"customer", "category"}) {
        // Equal counts are ordered by the value itself, which keeps the ten rows the same from run
        // to run.
        must(conn.query(text::format("SELECT CAST(\"{}\" AS VARCHAR) AS v, count(*) AS n FROM \"main\".\"t\" "
                                     "WHERE \"{}\" IS NOT NULL GROUP BY v ORDER BY n DESC, v LIMIT 10",
                                     c, c)),
             "top values");
    }
    must(conn.query("SELECT strftime(\"posted\", '%Y') AS p, count(*) FROM \"main\".\"t\" "
                    "WHERE \"posted\" IS NOT NULL GROUP BY p ORDER BY p"),
         "periods");
    // The stamps span less than 20,000,000 seconds, about 231 days from the start of 2023, so this
    // yields one group, while `posted` reaches from 2000 into 2024.
    must(conn.query("SELECT strftime(\"stamp\", '%Y') AS p, count(*) FROM \"main\".\"t\" "
                    "WHERE \"stamp\" IS NOT NULL GROUP BY p ORDER BY p"),
         "periods");
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t rows = rows_arg(argc, argv, 5'000'000);
    ScratchDir dir("tessra_bench_profile");
    const fs::path db_path = dir.path / "folder.duckdb";
    in_child([&] {
        generate(db_path, rows);
        return 0.0;
    });
    // Each side runs three times on a warm engine; the best run counts.
    const Run ref = in_child([&] {
        // The connection is opened outside the timed part and kept for all three passes, so the
        // later ones find the engine warm.
        auto conn = open(db_path);
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            best = std::min(best, timed([&] { statements(conn); }));
        }
        return best;
    });
    const Run our = in_child([&] {
        auto conn = open(db_path);
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            best = std::min(best, timed([&] { must(profile::profile(conn, "t", true), "profile"); }));
        }
        return best;
    });
    const Run cached = in_child([&] {
        auto conn = open(db_path);
        // This untimed call goes first, so the timed one repeats a request already answered on the
        // same connection.
        must(profile::profile(conn, "t", false), "profile");
        return timed([&] { must(profile::profile(conn, "t", false), "cached profile"); });
    });
    // The ratio is our time over the statements' time, so above 1 means the profile is slower. The
    // cached figure is a single call, not a best of three.
    std::printf("profile_table rows=%llu columns=8 ours=%.3fs statements=%.3fs ratio=%.2f cached=%.4fs "
                "peak_ours=%ldMB peak_statements=%ldMB\n",
                static_cast<unsigned long long>(rows), our.seconds, ref.seconds, our.seconds / ref.seconds,
                cached.seconds, our.peak_kb / 1024, ref.peak_kb / 1024);
    return 0;
}
