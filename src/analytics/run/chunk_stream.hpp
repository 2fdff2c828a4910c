#pragma once
// The run reads the rows of a plan step that passes over many records chunk by chunk: memory stays
// at one chunk whatever the table's size, and a cancelled run stops between two chunks instead of
// after the last.
#include <functional>
#include <string_view>

#include "analytics/plan/commands/planner.hpp"
#include "db/database.hpp"

namespace analytics::commands::chunk_stream {

// What the visit of one chunk asks for: the next chunk, or no more.
enum class Step { More, Stop };

using Visit = std::function<planner::Planned<Step>(const db::Chunk&)>;

// Runs `sql` streamed and hands its chunks to `visit` in order. Answers whether every chunk was
// visited (false when a visit stopped early); an engine failure as a general command error with the
// engine's text, and "Command cancelled" once the run's cancel flag is set.
planner::Planned<bool> each(db::Connection& conn, std::string_view sql, const Visit& visit);

} // namespace analytics::commands::chunk_stream
