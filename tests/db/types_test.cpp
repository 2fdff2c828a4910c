// The one reading of the engine's type names, on the names the engine itself reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/types.hpp"

namespace {

using db::TypeFamily;

// Holds the name the engine is expected to report and how that name should be read. The defaults
// suit types that have neither a time zone nor a width and scale.
struct TypeCase {
    std::string name;
    TypeFamily family;
    bool with_time_zone = false;
    // For integers this is the number of decimal digits of the largest value: 127 gives 3 for
    // TINYINT, and UBIGINT needs 20 where BIGINT needs 19. For decimals it is the declared
    // precision.
    int width = 0;
    int scale = 0;
};

// Every column type a folder can hold, created in the engine and read back from it, so the table
// follows the engine's own spelling rather than ours.
TEST(TypeNames, EveryEngineTypeFallsInItsFamily) {
    // Pairs the type as declared with the expected reading. The two names differ where the engine
    // has its own spelling: REAL is reported as FLOAT, TEXT as VARCHAR and NUMERIC(38,10) as
    // DECIMAL(38,10).
    const std::vector<std::pair<std::string, TypeCase>> cases = {
        {"TINYINT", {"TINYINT", TypeFamily::integer, false, 3, 0}},
        {"SMALLINT", {"SMALLINT", TypeFamily::integer, false, 5, 0}},
        {"INTEGER", {"INTEGER", TypeFamily::integer, false, 10, 0}},
        {"BIGINT", {"BIGINT", TypeFamily::integer, false, 19, 0}},
        {"HUGEINT", {"HUGEINT", TypeFamily::integer, false, 39, 0}},
        {"UTINYINT", {"UTINYINT", TypeFamily::integer, false, 3, 0}},
        {"UBIGINT", {"UBIGINT", TypeFamily::integer, false, 20, 0}},
        {"UHUGEINT", {"UHUGEINT", TypeFamily::integer, false, 39, 0}},
        {"DECIMAL(18,2)", {"DECIMAL(18,2)", TypeFamily::decimal, false, 18, 2}},
        {"NUMERIC(38,10)", {"DECIMAL(38,10)", TypeFamily::decimal, false, 38, 10}},
        {"REAL", {"FLOAT", TypeFamily::floating}},
        {"DOUBLE", {"DOUBLE", TypeFamily::floating}},
        {"BOOLEAN", {"BOOLEAN", TypeFamily::boolean}},
        {"DATE", {"DATE", TypeFamily::date}},
        {"TIMESTAMP", {"TIMESTAMP", TypeFamily::timestamp}},
        {"TIMESTAMP_NS", {"TIMESTAMP_NS", TypeFamily::timestamp}},
        {"TIMESTAMPTZ", {"TIMESTAMP WITH TIME ZONE", TypeFamily::timestamp, true}},
        {"TIME", {"TIME", TypeFamily::time}},
        {"TIMETZ", {"TIME WITH TIME ZONE", TypeFamily::time, true}},
        {"VARCHAR", {"VARCHAR", TypeFamily::text}},
        {"TEXT", {"VARCHAR", TypeFamily::text}},
        // Compound and other types are none of the above, whatever their element type.
        {"VARCHAR[]", {"VARCHAR[]", TypeFamily::other}},
        {"INTEGER[]", {"INTEGER[]", TypeFamily::other}},
        {"DECIMAL(10,2)[]", {"DECIMAL(10,2)[]", TypeFamily::other}},
        {"INTEGER[3]", {"INTEGER[3]", TypeFamily::other}},
        {"STRUCT(a INTEGER)", {"STRUCT(a INTEGER)", TypeFamily::other}},
        {"MAP(VARCHAR, INTEGER)", {"MAP(VARCHAR, INTEGER)", TypeFamily::other}},
        {"ENUM('a', 'b')", {"ENUM('a', 'b')", TypeFamily::other}},
        {"INTERVAL", {"INTERVAL", TypeFamily::other}},
        {"BLOB", {"BLOB", TypeFamily::other}},
        {"UUID", {"UUID", TypeFamily::other}},
    };
    auto database = db::Database::open("");
    ASSERT_TRUE(database.has_value());
    auto conn = (*database)->connect();
    ASSERT_TRUE(conn.has_value());
    for (const auto& [declared, expected] : cases) {
        SCOPED_TRACE(declared);
        // Replacing the same table each time leaves one column named c, so the first row of the
        // lookup below belongs to the type being tried.
        auto made = conn->execute("CREATE OR REPLACE TABLE t (c " + declared + ")");
        ASSERT_TRUE(made.has_value()) << made.error().message;
        auto described =
            conn->query("SELECT data_type FROM information_schema.columns WHERE table_name = 't'");
        ASSERT_TRUE(described.has_value());
        const std::string reported = described->text(0, 0).value_or("");
        EXPECT_EQ(reported, expected.name);
        // Classifies the name that was read back and not the declared one, since the reported
        // spelling is what this reading has to cope with.
        const db::SqlType type = db::classify(reported);
        EXPECT_EQ(type.family, expected.family);
        EXPECT_EQ(type.with_time_zone, expected.with_time_zone);
        EXPECT_EQ(type.width, expected.width);
        EXPECT_EQ(type.scale, expected.scale);
    }
}

// Uses spellings written by hand, which may differ from the engine's in case and blanks. Malformed
// or incomplete names must fall into the family `other` instead of yielding a half-read type.
TEST(TypeNames, CaseBlanksAndLimitsDoNotChangeTheFamily) {
    EXPECT_EQ(db::classify(" decimal(10, 3) ").family, TypeFamily::decimal);
    EXPECT_EQ(db::classify(" decimal(10, 3) ").scale, 3);
    EXPECT_EQ(db::classify("varchar(20)").family, TypeFamily::text);
    EXPECT_EQ(db::classify("Boolean").family, TypeFamily::boolean);
    EXPECT_EQ(db::classify("").family, TypeFamily::other);
    EXPECT_EQ(db::classify("DECIMAL(2,5)").family, TypeFamily::other); // a scale wider than the width
    // The closing parenthesis is missing, so the name is not taken as a decimal although both
    // numbers are there.
    EXPECT_EQ(db::classify("DECIMAL(18,2").family, TypeFamily::other);
    // The engine writes a decimal's scale even when it is 0.
    EXPECT_EQ(db::classify("DECIMAL(18)").family, TypeFamily::other);
    // A plus sign and a blank before the scale are accepted, so " +3" reads as 3.
    EXPECT_EQ(db::classify("numeric(10, +3)").scale, 3);
}

} // namespace
