#pragma once
// What the catalogue, the scripts and the command language's results share about the tables of a
// folder: the check of a new table name and an engine error's display text.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "db/database.hpp"

namespace table_names {

// The engine's own message, without any prefix of ours.
std::string engine_text(const Error& error);

// The trimmed name, or "Table name cannot be empty", "Table names starting with _ are reserved",
// "A table named '{}' already exists in this folder", or the table listing's failure.
Result<std::string> validate_new_table_name(db::Connection& conn, std::string_view proposed);

} // namespace table_names
