#pragma once

// An in-memory engine and expression reading for the command-language tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/dsl/expr.hpp"
#include "analytics/lang/dsl/lexer.hpp"
#include "analytics/lang/dsl/parser.hpp"
#include "analytics/lang/error.hpp"
#include "analytics/lang/render.hpp"
#include "db/database.hpp"
#include "store/query.hpp"

namespace analytics::testing {

class Engine {
  public:
    explicit Engine(const std::string& path = "") {
        auto opened = db::Database::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
        database_ = *opened;
        auto connected = database_->connect();
        EXPECT_TRUE(connected);
        conn = std::move(*connected);
    }

    // Statements written here bypass the application's readers and writers, so results kept as
    // queries are stored first, as any read or change through the application would.
    void exec(std::string_view sql) {
        ASSERT_TRUE(::query::store_kept_results(conn));
        auto done = conn.execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }

    // Every cell as the engine writes it; NULL as nullopt.
    std::vector<std::vector<std::optional<std::string>>> rows(std::string_view sql) {
        std::vector<std::vector<std::optional<std::string>>> out;
        EXPECT_TRUE(::query::store_kept_results(conn));
        auto result = conn.query(sql);
        EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().message);
        if (!result) {
            return out;
        }
        for (std::uint64_t r = 0; r < result->row_count(); ++r) {
            std::vector<std::optional<std::string>> row;
            for (std::uint64_t c = 0; c < result->column_count(); ++c) {
                row.push_back(result->text(c, r));
            }
            out.push_back(std::move(row));
        }
        return out;
    }

    // The first cell of the first row, or "<no rows>".
    std::optional<std::string> scalar(std::string_view sql) {
        auto all = rows(sql);
        if (all.empty() || all.front().empty()) {
            return "<no rows>";
        }
        return all.front().front();
    }

    // The table's columns as the table queries describe them.
    std::vector<ColumnInfo> columns(const std::string& table) {
        std::vector<ColumnInfo> out;
        for (const auto& row : rows("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                    "table_name = '" +
                                    table + "' ORDER BY ordinal_position")) {
            out.push_back(ColumnInfo{*row[0], *row[1]});
        }
        return out;
    }

    db::Connection conn;

  private:
    std::shared_ptr<db::Database> database_;
};

// The whole text read as one expression; reading must reach the end.
inline dsl::Expr expression(std::string_view text) {
    auto tokens = dsl::tokenize(text);
    EXPECT_TRUE(tokens) << text;
    dsl::Parser parser(*tokens);
    auto expr = parser.parse_expr();
    EXPECT_TRUE(expr) << text << ": " << (expr ? "" : expr.error().to_string());
    EXPECT_EQ(parser.current().token.kind, dsl::token::Kind::Eof) << text;
    return expr ? *expr : dsl::Expr{dsl::expr::Bool{}, {}};
}

// An input that must fail with this message at this place.
struct ErrorCase {
    const char* input;
    const char* message;
    std::size_t start;
    std::size_t end;

    error::CommandError error() const { return error::CommandError(message, start, end); }
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << printable(c.input); }

} // namespace analytics::testing
