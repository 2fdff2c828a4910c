#pragma once

// Plans a summary command over a table of an in-memory engine and stores its rows the way a run
// stores them (in record order, without the record-order column), so tests state whole results as
// lines of text: cells joined by '|', NULL written NULL.

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "analytics/commands/dispatch.hpp"
#include "analytics/commands/planner.hpp"
#include "analytics/commands/types.hpp"
#include "analytics/engine.hpp"
#include "analytics/sqlgen.hpp"

namespace analytics::testing {

struct Outcome {
    std::string columns;           // the output's column names joined by '|'
    std::vector<std::string> rows; // each row's cells joined by '|'
    std::string error;             // or the failure as "{message} (at {start}..{end})"
};

class SummaryEngine : public ::testing::Test {
  protected:
    std::expected<commands::planner::LegacyPlan, error::CommandError> plan(const std::string &text,
                                                                           const std::string &table = "t") {
        auto command = commands::parse(text);
        if (!command) {
            return std::unexpected(command.error());
        }
        columns = engine.columns(table);
        const commands::planner::Context context{columns,   engine.conn,  table, text,
                                                 variables, std::nullopt, 0};
        return std::move(*command).plan(context);
    }

    // Plans and runs the command, keeping its table output as the executor does.
    Outcome run(const std::string &text, const std::string &table = "t") {
        auto planned = plan(text, table);
        if (!planned) {
            return Outcome{"", {}, planned.error().to_string()};
        }
        const std::string name = "out_" + std::to_string(++outputs);
        auto created = engine.conn.execute(sqlgen::create_table_sql(planned->planned.plan, name));
        if (!created) {
            return Outcome{"", {}, created.error().message};
        }
        Outcome out;
        for (const auto &column : engine.columns(name)) {
            out.columns += (out.columns.empty() ? "" : "|") + column.name;
        }
        for (const auto &row : engine.rows("SELECT * FROM " + name + " ORDER BY rowid")) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += (i ? "|" : "") + row[i].value_or("NULL");
            }
            out.rows.push_back(std::move(line));
        }
        return out;
    }

    Engine engine;
    binder::Variables variables;
    std::vector<ColumnInfo> columns;
    int outputs = 0;
};

} // namespace analytics::testing
