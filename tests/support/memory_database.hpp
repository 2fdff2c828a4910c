#pragma once

#include "db/database.hpp"

namespace testing_support {

// A connection to a fresh in-memory database; the connection keeps the database alive.
db::Connection memory_connection();

} // namespace testing_support
