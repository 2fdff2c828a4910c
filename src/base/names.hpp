#pragma once
// Naming and quoting rules shared by everything that turns user-typed names into identifiers, file
// names or SQL text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace names {

// Only a-z, 0-9, "_" and single inner "-", at most 64 bytes, never a bare device name. May be empty.
std::string slugify(std::string_view text);

// Workspace and folder ids: non-empty texts equal to their own slug, so each is one safe path component.
bool is_valid_id(std::string_view text);

// The base, or "base_N" for the first N >= 2, that no taken name equals ignoring ASCII case.
std::string unique_name(std::string_view base, const std::vector<std::string>& taken);

// Like unique_name, but the result stays a valid id: a long slug is shortened so the suffix fits.
std::string unique_id(std::string_view slug, const std::vector<std::string>& taken);

std::string quote_ident(std::string_view text);
std::string quote_literal(std::string_view text);

// Milliseconds since the Unix epoch; 0 when the clock stands before it.
std::uint64_t now_ms();

// A table name proposed from a file's name ("2024 Sales.xlsx" -> "t_2024_sales").
std::string table_name_from_path(std::string_view path);

// Names reach the engine and the file system as C strings in places, where a NUL would silently cut
// them; such a name is refused as "Invalid {what}: it contains a NUL character".
Result<> refuse_nul(std::string_view text, std::string_view what);

bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// A table column named rowid (in any case) hides the engine's row number, by which every table's
// record order is read; folder tables never get one.
bool is_row_number_name(std::string_view column);

} // namespace names
