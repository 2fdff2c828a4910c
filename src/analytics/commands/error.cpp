/*
 * Carries a command error from the place it is raised to the text shown to the user. A
 * CommandError holds a kind plus whatever payload that kind needs; to_string renders either the
 * payload or the fixed text for the kind. CommandError::at adds the token and its position to an
 * error that lacks them, and ErrorResponse::from makes the final conversion. The fixed texts are
 * indexed by the numeric value of Kind, so their order must follow that enum.
 */
#include "analytics/commands/error.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace analytics::commands::error {
namespace {

// Fixed texts by kind; Engine, Unexpected, Planner and Message are rendered from their payload.
constexpr std::array<std::string_view, kind_count> fixed_texts = {
    "",
    "expected a quoted text literal",
    "expected a value (field, number, or string)",
    "",
    "",
    "expected a comparison operator (=, >, <, >=, <=, <>)",
    "expected a field or table name",
    "expected a command keyword (e.g. TOTAL)",
    "expected a value",
    "unexpected token",
    "",
    "unexpected end of input",
    "This command provided is not yet supported",
    "Provide valid cutoff date",
    "Only use statistics when sub total is set",
    "out of 1-10",
    "out of 1-99",
    "out of 1-1000",
    "Expected key spec",
    "Expected key spec",
    "You need to to put intervals to use suppress",
    "You need to to put sub total to use statistics",
    "Expected a field selection",
    "Command not allowed with unmatched",
    "Invalid use of ModMed",
    "Invalid use of standard dev",
    "Provide maximum or minimum",
    "Invalid free interval",
    "Invalid percentage",
    "Invalid n gram",
    "Invalid Distance",
    "Invalid sub sample usage",
    "Invalid order usage",
    "Invalid relation usage",
    "Invalid relation usage",
    "Invalid interval selected",
    "Invalid range selected",
    "Table not found",
    "Invalid interval list",
};

} // namespace

CommandError::CommandError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

// The engine error is kept whole rather than flattened to text, so that ErrorResponse::from can
// still hand it on.
CommandError CommandError::engine(analytics::error::CommandError inner) {
    CommandError out(Kind::Engine);
    out.inner_ = std::move(inner);
    return out;
}

CommandError CommandError::unexpected(std::string token, std::string message, std::size_t position) {
    CommandError out(Kind::Unexpected, std::move(message));
    out.token_ = std::move(token);
    out.position_ = position;
    return out;
}

// An error that already has a position is returned unchanged, so the innermost location wins and
// the text is not wrapped twice. Otherwise the rendered text becomes the message: "expected a
// value" at token FOO, position 3, reads "Unexpected `FOO` at token #3, #expected a value " with
// its trailing blank.
CommandError CommandError::at(CommandError error, std::string token, std::size_t position) {
    if (error.kind_ == Kind::Unexpected) {
        return error;
    }
    return unexpected(std::move(token), error.to_string(), position);
}

std::string CommandError::to_string() const {
    switch (kind_) {
    case Kind::Engine:
        return inner_.to_string();
    case Kind::Unexpected:
        // The interface reads this form character for character, trailing blank included.
        return "Unexpected `" + token_ + "` at token #" + std::to_string(position_) + ", #" + text_ + " ";
    case Kind::Planner:
        return "Planner Error: #" + text_;
    case Kind::Message:
        return text_;
    default:
        // Kinds without a payload index the table directly; a kind added in the middle of the enum
        // needs its text at the same place there.
        return std::string(fixed_texts[static_cast<std::size_t>(kind_)]);
    }
}

ErrorResponse ErrorResponse::from(CommandError error) {
    switch (error.kind()) {
    case Kind::Engine:
        return ErrorResponse{error.inner().message, error.inner()};
    // The raw text is used here, so the response lacks the "Planner Error: #" prefix that
    // to_string would add.
    case Kind::Planner:
        return ErrorResponse{error.text(), std::nullopt};
    default:
        return ErrorResponse{error.to_string(), std::nullopt};
    }
}

} // namespace analytics::commands::error
