// When the window loads its page again after the page's web process died.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_recovery.hpp"

namespace {

using std::chrono::milliseconds;

// Each case: the times of the deaths (milliseconds from the first page load) and, for each, whether
// the page is loaded again ('R') or left as it is ('-').
TEST(PageRecovery, ReloadsUntilThePageKeepsDyingRightAfterEachReload) {
    struct Case {
        const char* name;
        std::vector<long> deaths_ms;
        const char* decisions;
    };
    const Case cases[] = {
        {"one death", {60'000}, "R"},
        {"deaths far apart", {0, 11'000, 22'000, 33'000, 44'000}, "RRRRR"},
        {"dying right after every reload", {0, 3'000, 6'000, 9'000}, "RRR-"},
        {"still refused while the quick deaths go on", {0, 1'000, 2'000, 3'000, 4'000}, "RRR--"},
        {"ten seconds of life is not a quick death", {0, 10'000, 20'000, 30'000}, "RRRR"},
        {"just under ten seconds is", {0, 9'999, 19'998, 29'997}, "RRR-"},
        {"a page that lived starts the count again",
         {0, 2'000, 4'000, 20'000, 22'000, 24'000, 26'000},
         "RRRRRR-"},
        {"a page loaded long after the guard gave up is reloaded", {0, 1'000, 2'000, 3'000, 40'000}, "RRR-R"},
    };
    for (const auto& c : cases) {
        shell::PageReloadGuard guard;
        const auto start = shell::PageReloadGuard::Clock::time_point{} + std::chrono::hours(1);
        std::string got;
        for (long ms : c.deaths_ms) {
            got += guard.allow(start + milliseconds(ms)) ? 'R' : '-';
        }
        EXPECT_EQ(got, c.decisions) << c.name;
    }
}

} // namespace
