#pragma once
// The syntax tree of OPEN, which its parser builds and the session service runs.
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/lang/commands/clauses.hpp"

namespace analytics::commands {

enum class TableType : std::uint8_t { Primary, Secondary };

// The fields are in the order of the options text.
struct OpenCommand {
    std::string target; // as written: a catalogue id or a table name
    std::optional<std::string> format;
    std::optional<std::uint32_t> buffer_length;
    bool crlf = false;
    bool dbase = false;
    std::optional<std::string> index;
    std::optional<TableType> table_type;
    std::optional<std::uint32_t> skip;
    std::optional<std::string> relation;

    bool operator==(const OpenCommand&) const = default;
};

template <> inline constexpr bool is_session_command<OpenCommand> = true;

} // namespace analytics::commands
