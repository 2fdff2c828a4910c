#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/plan/working_names.hpp"

namespace {

using analytics::plan::WorkingNames;

struct Case {
    std::vector<std::string> columns;
    const char* statement;
    const char* rank; // the working column "rank"
};

class WorkingNamePrefix : public ::testing::TestWithParam<Case> {};

TEST_P(WorkingNamePrefix, BeginsNoFieldAndNothingWritten) {
    const WorkingNames names(GetParam().columns, GetParam().statement);
    EXPECT_EQ(names.name("rank"), GetParam().rank);
    EXPECT_EQ(names.column("rank"), "\"" + std::string(GetParam().rank) + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingNamePrefix,
    ::testing::Values(Case{{"Id", "Amount"}, "COUNT", "__tessra_rank"},
                      // A field with the prefix, in any case, moves every working name.
                      Case{{"Id", "__TESSRA_x"}, "COUNT", "__tessra2_rank"},
                      Case{{"__tessra_rn", "__tessra2_rn"}, "COUNT", "__tessra3_rank"},
                      // So does a name the statement writes (an AS name) ...
                      Case{{"Id"}, "EXTRACT FIELDS Id AS __Tessra_rn", "__tessra2_rank"},
                      // ... but not names that merely look alike.
                      Case{{"__tessra", "tessra_rn", "__rank"}, "SEQUENCE ON __rank", "__tessra_rank"}));

} // namespace

namespace {

// A piece of SQL gets the working names for the names it writes with "__", and nothing else.
TEST(WorkingNamesOwn, NamesOnlyThePiecesOwnColumns) {
    const std::vector<std::string> fields = {"__tessra_rn"};
    const WorkingNames names(fields, "GAPS ON Day");
    const std::string piece = names.own(
        "SELECT {}__raw AS __last, g.__pi, \"__raw\", '__raw', 'it''s __p', a__b, x.\"__u0\" FROM t");
    EXPECT_EQ(piece,
              "SELECT {}\"__tessra2_raw\" AS \"__tessra2_last\", g.\"__tessra2_pi\", \"__raw\", '__raw', "
              "'it''s __p', a__b, x.\"__u0\" FROM t");
    // Given its names once, a piece stays as it is.
    EXPECT_EQ(names.own(piece), piece);
    EXPECT_EQ(names.own("__"), "__");
}

} // namespace
