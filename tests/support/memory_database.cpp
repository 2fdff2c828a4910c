/*
 * Opens a database, connects to it and moves the connection out to the caller, with both steps
 * checked by expectations.
 */
#include "support/memory_database.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace testing_support {

db::Connection memory_connection() {
    auto database = db::Database::open("");
    EXPECT_TRUE(database.has_value());
    auto conn = (*database)->connect();
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

} // namespace testing_support
