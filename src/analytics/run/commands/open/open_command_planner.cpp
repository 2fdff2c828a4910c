/*
 * Points a session at a table that already exists. The target is resolved and its metadata read
 * from the database first; only then are the session's primary table, secondary table and options
 * text updated, in one locked step. The table shuffle itself is a pure function of the old pair
 * and the command, so it touches neither the lock nor the database.
 */
#include "analytics/run/commands/open/open_command_planner.hpp"

#include "analytics/lang/dsl/text.hpp"
#include "store/catalog.hpp"

namespace analytics::commands::open_command_planner {
namespace {

// Double-quoted, with backslash escapes for the quote, the backslash and control characters.
std::string quoted(const std::string& text) { return dsl::text::debug_quoted(text); }

// `show` runs only on a present value: a skip of 5 prints Some(5), an absent one None.
template <class T, class Show> std::string optional(const std::optional<T>& value, Show show) {
    return value ? "Some(" + show(*value) + ")" : std::string("None");
}

std::string number(std::uint32_t value) { return std::to_string(value); }

std::string type_name(TableType type) { return type == TableType::Primary ? "Primary" : "Secondary"; }

std::string flag(bool value) { return value ? "true" : "false"; }

} // namespace

std::string options_text(const OpenCommand& command) {
    return "OpenCommand { target: " + quoted(command.target) +
           ", format: " + optional(command.format, quoted) +
           ", buffer_length: " + optional(command.buffer_length, number) + ", crlf: " + flag(command.crlf) +
           ", dbase: " + flag(command.dbase) + ", index: " + optional(command.index, quoted) +
           ", table_type: " + optional(command.table_type, type_name) +
           ", skip: " + optional(command.skip, number) + ", relation: " + optional(command.relation, quoted) +
           " }";
}

// With primary A and secondary B, opening C gives primary C and secondary A, and B is dropped;
// opening C as SECONDARY gives A and C. An unset table type counts as primary.
SessionTables opened(SessionTables before, const OpenCommand& command, std::string resolved) {
    if (command.table_type == TableType::Secondary) {
        before.secondary = std::move(resolved);
        return before;
    }
    // Must run before `primary` is overwritten, or the former table's name is lost.
    if (before.primary) {
        before.secondary = std::move(before.primary);
    }
    before.primary = std::move(resolved);
    return before;
}

executor::Statement execute(const OpenCommand& command, db::Connection& conn, AnalyticsState& state,
                            std::string_view key) {
    auto resolved = TRY(catalog::resolve(conn, command.target));
    auto meta = TRY(query::table_meta(conn, resolved));
    const std::string options = options_text(command);
    // Reading the old pair and writing the new one under one lock keeps another OPEN of the same
    // session from slipping in between.
    state.locked([&](StateInner& inner) {
        const std::string session(key);
        SessionTables before;
        if (const auto it = inner.primary_tables.find(session); it != inner.primary_tables.end()) {
            before.primary = it->second;
        }
        if (const auto it = inner.secondary_tables.find(session); it != inner.secondary_tables.end()) {
            before.secondary = it->second;
        }
        const SessionTables after = opened(std::move(before), command, resolved);
        // `opened` never clears a table, so skipping an absent one leaves no stale entry.
        if (after.primary) {
            inner.primary_tables.insert_or_assign(session, *after.primary);
        }
        if (after.secondary) {
            inner.secondary_tables.insert_or_assign(session, *after.secondary);
        }
        // Every OPEN replaces this text, a SECONDARY one too, so it describes the latest command.
        inner.open_options.insert_or_assign(session, options);
    });
    return executor::StatementResult{
        executor::TableOutcome{resolved, std::move(meta), "Opened " + resolved, false}, "OPEN", ""};
}

} // namespace analytics::commands::open_command_planner
