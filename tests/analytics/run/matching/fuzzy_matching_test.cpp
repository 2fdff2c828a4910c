// FUZZYDUP and FUZZYJOIN against measures written here, over every pair of records of random texts
// with accented and non-Latin letters, empty texts and NULLs: the commands only measure the pairs
// they cannot rule out, so a pair lost by the pruning shows up as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analytics/plan/engine.hpp"
#include "analytics/run/executor.hpp"
#include "base/names.hpp"
#include "support/temp_dir.hpp"

namespace {

using analytics::testing::Engine;
using testing_support::TempDir;

using Text = std::optional<std::u32string>;

// Encodes at most three bytes per character, enough for code points up to U+FFFF; the alphabet
// used here needs no more. For ü (0xFC) the second branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x3C =
// 0xBC. A character beyond U+FFFF would need a four-byte branch.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Edit distance over characters, the textbook table.
std::size_t edits(const std::u32string& a, const std::u32string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty prefix, so empty texts need no special case.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three candidates are a deletion, an insertion and a substitution; the comparison
            // adds 0 when the characters agree and 1 when they differ.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        }
    }
    return d[a.size()][b.size()];
}

// A set, so a repeated gram counts once: "aaa" with n = 2 gives only "aa". A text shorter than n
// gives an empty set, which the caller has to handle before dividing.
std::set<std::u32string> ngrams(const std::u32string& text, std::size_t n) {
    std::set<std::u32string> out;
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
        out.insert(text.substr(i, n));
    }
    return out;
}

// Texts made from a few stems with random edits, so that many pairs are close.
std::vector<Text> texts(std::mt19937& random, std::size_t count) {
    const std::u32string alphabet = U"abcü日 ";
    // Taking the remainder of the raw generator output keeps the texts the same on every standard
    // library, which the standard distributions do not promise.
    auto letter = [&] { return alphabet[random() % alphabet.size()]; };
    std::vector<std::u32string> stems;
    for (int i = 0; i < 25; ++i) {
        std::u32string stem;
        // Lengths run from 0 to 10, so a stem can be empty.
        for (std::size_t n = random() % 11; n > 0; --n) {
            stem += letter();
        }
        stems.push_back(stem);
    }
    std::vector<Text> out;
    for (std::size_t i = 0; i < count; ++i) {
        if (random() % 30 == 0) {
            out.emplace_back(std::nullopt);
            continue;
        }
        std::u32string text = stems[random() % stems.size()];
        // Zero to three edits: zero leaves exact copies of a stem, and two texts from the same
        // stem are at most six edits apart, the largest distance tested.
        for (std::size_t n = random() % 4; n > 0; --n) {
            // The position may be one past the end. An insertion there appends, while erasing or
            // replacing does nothing, so an empty text can only change by insertion.
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0:
                text.insert(at, 1, letter());
                break;
            case 1:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            default:
                if (at < text.size()) {
                    text[at] = letter();
                }
            }
        }
        out.emplace_back(std::move(text));
    }
    return out;
}

// Id is the index in the vector, starting at 0, which lets the join test compare Ids with loop
// indexes directly. The list must not be empty, or VALUES would have no row.
std::string create(const std::string& table, const std::vector<Text>& values) {
    std::string sql = "CREATE TABLE " + table + " (Id INTEGER, K VARCHAR); INSERT INTO " + table + " VALUES ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql += (i ? ", (" : "(") + std::to_string(i) + ", " +
               (values[i] ? names::quote_literal(utf8(*values[i])) : std::string("NULL")) + ")";
    }
    return sql;
}

// (first, second, distance) with the distance as the engine writes it, read back as a number.
using Pair = std::tuple<std::int64_t, std::int64_t, double>;

class FuzzyMatchingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both tables draw from one seeded generator in turn, so changing the first count also
        // changes the secondary texts.
        std::mt19937 random(20260117);
        primary = texts(random, 160);
        secondary = texts(random, 120);
        engine.exec(create("prim", primary) + ";" + create("sec", secondary));
        ASSERT_TRUE(state.start_session(key, engine.conn));
    }

    // The shared state carries over from one command to the next, which is how an opened secondary
    // table is still there for later joins. A failed assertion leaves only this helper, not the
    // calling test.
    void run(const std::string& text) {
        auto reply = analytics::executor::run_command(engine.conn, state, key, "prim", text, 0);
        ASSERT_TRUE(reply) << text << ": " << reply.error().to_string();
    }

    // The query must give three columns without NULLs, since each cell is dereferenced unchecked.
    std::vector<Pair> pairs(const std::string& sql) {
        std::vector<Pair> out;
        for (const auto& row : engine.rows(sql)) {
            out.emplace_back(std::stoll(*row[0]), std::stoll(*row[1]), std::stod(*row[2]));
        }
        return out;
    }

    static void expect_same(const std::vector<Pair>& got, const std::vector<Pair>& expected,
                            const std::string& what) {
        // Must be an ASSERT: the loop indexes both lists by the same i.
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(std::get<0>(got[i]), std::get<0>(expected[i])) << what << " row " << i;
            EXPECT_EQ(std::get<1>(got[i]), std::get<1>(expected[i])) << what << " row " << i;
            EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(expected[i]), 1e-9) << what << " row " << i;
        }
    }

    // The order of these members matters: key creates its folders inside dir, and engine opens the
    // file that key names.
    TempDir dir;
    std::string key = [this] {
        std::filesystem::create_directories(dir / "ws" / "databases");
        return (dir / "ws" / "databases" / "f.duckdb").string();
    }();
    Engine engine{key};
    analytics::AnalyticsState state;
    std::vector<Text> primary;
    std::vector<Text> secondary;
};

TEST_F(FuzzyMatchingTest, FuzzyDupFindsEveryPairWithinTheDistance) {
    // Distances up to 3 go through the segment filter, larger ones through the length band.
    const struct {
        int distance;
        bool exact;
        int diff_pct; // 0: none
    } cases[] = {{1, false, 0}, {2, false, 0}, {2, true, 0}, {3, false, 30},
                 {3, true, 0},  {5, false, 0}, {5, true, 50}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string table = "dup" + std::to_string(n++);
        std::string text = "FUZZYDUP ON K LEVDISTANCE " + std::to_string(c.distance);
        if (c.diff_pct) {
            text += " DIFFPCT " + std::to_string(c.diff_pct);
        }
        text += std::string(c.exact ? " EXACT" : "") + " TO " + table;
        run(text);
        std::vector<Pair> expected;
        for (std::size_t i = 0; i < primary.size(); ++i) {
            // Starting at i + 1 takes each pair once, with the lower record first.
            for (std::size_t j = i + 1; j < primary.size(); ++j) {
                if (!primary[i] || !primary[j]) {
                    continue;
                }
                const std::size_t d = edits(*primary[i], *primary[j]);
                const std::size_t longer = std::max(primary[i]->size(), primary[j]->size());
                // Identical texts count only with EXACT. The percentage is compared in whole
                // numbers: at 30 percent, d = 3 passes for a longer length of 10 (300 against 300)
                // but not 9 (300 against 270). Two empty texts have no percentage and drop out
                // when DIFFPCT is given.
                if (d > static_cast<std::size_t>(c.distance) || (d == 0 && !c.exact) ||
                    (c.diff_pct &&
                     (longer == 0 || 100 * d > static_cast<std::size_t>(c.diff_pct) * longer))) {
                    continue;
                }
                // Record numbers start at 1, the indexes at 0.
                expected.emplace_back(i + 1, j + 1, static_cast<double>(d));
            }
        }
        // The stored order is the pairs' record order.
        expect_same(pairs("SELECT RECORD_NUMBER, MATCH_RECORD_NUMBER, LEV_DISTANCE FROM " + table), expected,
                    text);
    }
}

TEST_F(FuzzyMatchingTest, FuzzyJoinFindsEveryPairWithinTheMeasure) {
    run("OPEN sec SECONDARY");
    const struct {
        const char* measure;
        int distance;   // edit distance, or 0 for Dice
        double percent; // Dice
        std::size_t n;  // Dice
    } cases[] = {{"LEVDISTANCE DISTANCE 1", 1, 0, 0},       {"LEVDISTANCE DISTANCE 3", 3, 0, 0},
                 {"LEVDISTANCE DISTANCE 6", 6, 0, 0},       {"DICE PERCENT 0.5 NGRAM 2", 0, 0.5, 2},
                 {"DICE PERCENT 0.25 NGRAM 3", 0, 0.25, 3}, {"DICE PERCENT 0 NGRAM 2", 0, 0, 2},
                 {"DICE PERCENT 1 NGRAM 1", 0, 1, 1}};
    int n = 0;
    for (const auto& c : cases) {
        for (bool first_match : {false, true}) {
            const std::string table = "join" + std::to_string(n++);
            const std::string text = std::string("FUZZYJOIN ") + c.measure +
                                     " PKEY K SKEY K FIELDS Id WITH Id" + (first_match ? " FIRSTMATCH" : "") +
                                     " TO " + table;
            run(text);
            std::vector<Pair> expected;
            for (std::size_t i = 0; i < primary.size(); ++i) {
                // Matches are gathered per primary record so that FIRSTMATCH can reduce them to
                // one.
                std::vector<Pair> found;
                for (std::size_t j = 0; j < secondary.size(); ++j) {
                    if (!primary[i] || !secondary[j]) {
                        continue;
                    }
                    const auto& a = *primary[i];
                    const auto& b = *secondary[j];
                    if (c.distance) {
                        const std::size_t d = edits(a, b);
                        if (d <= static_cast<std::size_t>(c.distance)) {
                            found.emplace_back(i, j, static_cast<double>(d));
                        }
                        continue;
                    }
                    // Equal texts are fully similar even when too short for any gram, so "a"
                    // against "a" with n = 2 still matches.
                    double similarity = 100.0;
                    if (a != b) {
                        const auto x = ngrams(a, c.n);
                        const auto y = ngrams(b, c.n);
                        // Two different texts without grams have no measure and are left out even
                        // at PERCENT 0. If just one lacks grams, the similarity is 0, which
                        // PERCENT 0 accepts.
                        if (x.empty() && y.empty()) {
                            continue;
                        }
                        std::size_t shared = 0;
                        for (const auto& gram : x) {
                            shared += y.count(gram);
                        }
                        // "abc" and "abca" with n = 2 share 2 of 2 and 3 grams: 400 / 5 = 80,
                        // stored as distance 20.
                        similarity =
                            200.0 * static_cast<double>(shared) / static_cast<double>(x.size() + y.size());
                    }
                    if (similarity >= 100.0 * c.percent) {
                        found.emplace_back(i, j, 100.0 - similarity);
                    }
                }
                if (first_match && !found.empty()) {
                    // The smallest distance wins, and the lower secondary index breaks a tie: of
                    // distances 1, 0, 0 at indexes 2, 4, 7, index 4 is kept.
                    found = {*std::min_element(found.begin(), found.end(), [](const Pair& l, const Pair& r) {
                        return std::tie(std::get<2>(l), std::get<1>(l)) <
                               std::tie(std::get<2>(r), std::get<1>(r));
                    })};
                }
                expected.insert(expected.end(), found.begin(), found.end());
            }
            // Sorting by both Ids gives the order of the nested loops above.
            expect_same(
                pairs("SELECT Id, Id_SECONDARY, MATCH_DISTANCE FROM " + table + " ORDER BY Id, Id_SECONDARY"),
                expected, text);
        }
    }
}

} // namespace
