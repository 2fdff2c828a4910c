#pragma once
// The two helpers that session results, the catalogue and the command language share: an engine
// error's display text and the check of a new table name.
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "error.hpp"

namespace analytics::results {

// The engine's own message, without any prefix of ours.
std::string e(const Error& error);

// The trimmed name, or "Table name cannot be empty", "Table names starting with _ are reserved",
// "A table named '{}' already exists in this folder", or the table listing's failure.
Result<std::string> validate_new_table_name(db::Connection& conn, std::string_view proposed);

} // namespace analytics::results
