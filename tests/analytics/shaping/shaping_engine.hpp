#pragma once
// Planning and running the table-producing commands over a small sales table, as the executor
// would store their rows: without the record-order column and in its order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analytics/commands/dispatch.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/commands/types.hpp"
#include "analytics/engine.hpp"
#include "analytics/sqlgen.hpp"
#include "base/names.hpp"

namespace analytics::testing {

using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

class ShapingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Id 1..7; two pairs of equal amounts (50 and 300) and one NULL amount.
        engine.exec(
            "CREATE TABLE sales (Region VARCHAR, Amount DOUBLE, Vendor VARCHAR, Id BIGINT);"
            "INSERT INTO sales VALUES ('East', 50, 'A', 1), ('West', 300, 'B', 2), ('East', 50, 'C', 3), "
            "('West', NULL, 'D', 4), ('East', 1200, 'E', 5), ('West', 300, 'F', 6), "
            "('East', 2000, 'G', 7);"
            "CREATE TABLE empty (Amount DOUBLE)");
    }

    std::expected<commands::planner::LegacyPlan, error::CommandError>
    plan(const std::string &text, const std::string &table = "sales", std::uint64_t current_row = 0) {
        auto command = commands::parse(text);
        if (!command) {
            return std::unexpected(command.error());
        }
        columns = engine.columns(table);
        const commands::planner::Context ctx{columns,   engine.conn,  table,      text,
                                             variables, std::nullopt, current_row};
        return std::move(*command).plan(ctx);
    }

    std::string stored(const commands::planner::LegacyPlan &planned) {
        const std::string rn = sqlgen::rn();
        return "SELECT * EXCLUDE (" + rn + ") FROM (" + sqlgen::to_sql(planned.planned.plan) + ") ORDER BY " +
               rn;
    }

    // The stored rows of a plan that must succeed.
    Rows rows(const std::string &text, const std::string &table = "sales", std::uint64_t current_row = 0) {
        auto planned = plan(text, table, current_row);
        EXPECT_TRUE(planned) << text << ": " << (planned ? "" : planned.error().to_string());
        return planned ? engine.rows(stored(*planned)) : Rows{};
    }

    // The stored column names of a plan that must succeed.
    std::vector<std::string> names(const std::string &text) {
        auto planned = plan(text);
        EXPECT_TRUE(planned) << text << ": " << (planned ? "" : planned.error().to_string());
        std::vector<std::string> out;
        if (planned) {
            for (const auto &row :
                 engine.rows("SELECT column_name FROM (DESCRIBE " + stored(*planned) + ")")) {
                out.push_back(*row[0]);
            }
        }
        return out;
    }

    // The message of a text that must fail to parse or plan.
    std::string failure(const std::string &text, const std::string &table = "sales") {
        auto planned = plan(text, table);
        EXPECT_FALSE(planned) << text;
        return planned ? std::string() : planned.error().message;
    }

    // One column of the stored rows.
    Row column(const std::string &text, std::size_t index, std::uint64_t current_row = 0) {
        Row out;
        for (const auto &row : rows(text, "sales", current_row)) {
            out.push_back(row.at(index));
        }
        return out;
    }

    Engine engine;
    std::vector<ColumnInfo> columns;
    binder::Variables variables;
};

} // namespace analytics::testing
