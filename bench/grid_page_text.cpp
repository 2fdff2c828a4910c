// A 500 x 20 grid page made into its reply text: written straight from the cells, against the JSON
// tree built and dumped (with the copy into an unordered tree the dispatcher used to make for every
// reply). Both sides run interleaved on the same page and must give the same bytes.
//
//   bench_grid_page_text [pages]        (default 2,000 pages a side)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grid/query_engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

query_engine::QueryResult page() {
    query_engine::QueryResult result;
    for (int c = 0; c < 20; ++c) {
        result.columns.push_back("column " + std::to_string(c));
    }
    for (int r = 0; r < 500; ++r) {
        query_engine::Row row;
        for (int c = 0; c < 20; ++c) {
            if ((r + c) % 17 == 0) {
                row.emplace_back(std::nullopt);
            } else if (c % 4 == 0) {
                row.emplace_back(std::to_string(r * 1000 + c) + ".25");
            } else {
                row.emplace_back("cell " + std::to_string(r) + "/" + std::to_string(c) + " \"quoted\" text");
            }
        }
        result.rows.push_back(std::move(row));
        result.record_numbers.push_back(static_cast<std::uint64_t>(r) + 1);
    }
    result.total_count = 10'000'000;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const auto result = page();
    const std::string tree_text = [&] {
        auto tree = query_engine::to_json(result);
        return tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }();
    if (query_engine::to_json_text(result) != tree_text) {
        std::fprintf(stderr, "bench_grid_page_text: the written page differs from the tree's dump\n");
        return 1;
    }
    double tree_s = 0;
    double text_s = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < pages; ++i) {
        auto start = Clock::now();
        {
            auto tree = query_engine::to_json(result);
            const nlohmann::json unordered(tree);
            bytes += tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
        }
        tree_s += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        bytes += query_engine::to_json_text(result).size();
        text_s += std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("grid_page_text rows=500 cols=20 bytes=%zu tree_ms=%.3f written_ms=%.3f ratio=%.3f\n",
                bytes / (2 * static_cast<std::size_t>(pages)), tree_s * 1e3 / pages, text_s * 1e3 / pages,
                text_s / tree_s);
    return 0;
}
