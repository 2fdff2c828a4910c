/*
 * Builds, renders and converts the parse errors of the command parsers. A ParseError carries a
 * kind plus whatever payload that kind uses: fixed kinds take their sentence from a table, the
 * others are put together from their fields. The factories chain, the shorter `expecting` calling
 * the longer one and that one calling `unexpected`, so the Unexpected form is filled in one place.
 * ErrorResponse::from is the last step and reduces an error to a message, with the inner error
 * kept only for the Engine kind.
 */
#include "analytics/lang/commands/error.hpp"

#include <string_view>
#include <utility>

namespace analytics::commands::error {
namespace {

// The fixed sentence of a kind; Engine, Unexpected, Planner and Message are rendered from their
// payload instead.
std::string_view fixed_text(Kind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind without a sentence.
    switch (kind) {
    case Kind::ExpectedQuotedText:
        return "expected a quoted text literal";
    case Kind::ExpectedOperand:
        return "expected a value (field, number, or string)";
    case Kind::ExpectedComparison:
        return "expected a comparison operator (=, >, <, >=, <=, <>)";
    case Kind::ExpectedName:
        return "expected a field or table name";
    case Kind::ExpectedCommand:
        return "expected a command keyword (e.g. TOTAL)";
    case Kind::ExpectedValue:
        return "expected a value";
    case Kind::UnexpectedToken:
        return "unexpected token";
    case Kind::UnexpectedEnd:
        return "unexpected end of input";
    case Kind::NotSupported:
        return "This command provided is not yet supported";
    case Kind::InvalidCutoff:
        return "Provide valid cutoff date";
    case Kind::StatisticsNeedsSubtotal:
        return "Only use statistics when sub total is set";
    case Kind::OutOf1To10:
        return "out of 1-10";
    case Kind::OutOf1To99:
        return "out of 1-99";
    case Kind::OutOf1To1000:
        return "out of 1-1000";
    case Kind::ExpectedKeySpec:
        return "Expected key spec";
    // Some kinds share one sentence, so the text doesn't identify the kind; compare kind()
    // instead.
    case Kind::ExpectedKeySpec2:
        return "Expected key spec";
    case Kind::SuppressNeedsIntervals:
        return "You need to to put intervals to use suppress";
    case Kind::StatisticsNeedSubtotal:
        return "You need to to put sub total to use statistics";
    case Kind::ExpectedFieldSelection:
        return "Expected a field selection";
    case Kind::NotWithUnmatched:
        return "Command not allowed with unmatched";
    case Kind::InvalidModMed:
        return "Invalid use of ModMed";
    case Kind::InvalidStdDev:
        return "Invalid use of standard dev";
    case Kind::MissingMaxOrMin:
        return "Provide maximum or minimum";
    case Kind::InvalidFreeInterval:
        return "Invalid free interval";
    case Kind::InvalidPercentage:
        return "Invalid percentage";
    case Kind::InvalidNGram:
        return "Invalid n gram";
    case Kind::InvalidDistance:
        return "Invalid Distance";
    case Kind::InvalidSubSample:
        return "Invalid sub sample usage";
    case Kind::InvalidOrder:
        return "Invalid order usage";
    case Kind::InvalidRelation:
        return "Invalid relation usage";
    case Kind::InvalidRelation2:
        return "Invalid relation usage";
    case Kind::InvalidInterval:
        return "Invalid interval selected";
    case Kind::InvalidRange:
        return "Invalid range selected";
    case Kind::TableNotFound:
        return "Table not found";
    case Kind::InvalidIntervalList:
        return "Invalid interval list";
    // to_string handles these four before it asks for a fixed text, so the empty result below
    // isn't what it shows for them.
    case Kind::Engine:
    case Kind::Unexpected:
    case Kind::Planner:
    case Kind::Message:
        break;
    }
    return "";
}

} // namespace

ParseError::ParseError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

ParseError::ParseError(analytics::error::CommandError inner)
    : kind_(Kind::Engine), inner_(std::move(inner)) {}

ParseError ParseError::unexpected(std::string token, std::string message, std::size_t position) {
    // The message goes into `text_`, which hint() and text() both return.
    ParseError out(Kind::Unexpected, std::move(message));
    out.token_ = std::move(token);
    out.position_ = position;
    return out;
}

ParseError ParseError::expecting(std::string token, std::string what, std::size_t position) {
    // The hint must be built before `what` is moved away in the next statement. With `what` as "a
    // number", the hint is "Expect a number" and expected() gives "a number".
    std::string hint = "Expect " + what;
    return expecting(std::move(token), std::move(hint), std::move(what), position);
}

ParseError ParseError::expecting(std::string token, std::string hint, std::string what,
                                 std::size_t position) {
    ParseError out = unexpected(std::move(token), std::move(hint), position);
    // Only this path fills `expected_`; an error made by `unexpected` alone leaves it empty.
    out.expected_ = std::move(what);
    return out;
}

ParseError ParseError::at(ParseError error, std::string token, std::size_t position) {
    // An Unexpected error already names a token and a place, and wrapping it again would put one
    // rendered message inside another.
    if (error.kind_ == Kind::Unexpected) {
        return error;
    }
    // Other kinds survive only as text. OutOf1To10 with token 12 at position 4 renders as
    // "Unexpected `12` at token #4, #out of 1-10 ". An Engine error loses its separate inner error
    // here too.
    return unexpected(std::move(token), error.to_string(), position);
}

std::string ParseError::to_string() const {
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
    // Kinds such as TableNotFound and InvalidRelation can carry a text, yet they render as their
    // fixed sentence; the carried text is reached through text().
    default:
        return std::string(fixed_text(kind_));
    }
}

ErrorResponse ErrorResponse::from(ParseError error) {
    switch (error.kind()) {
    case Kind::Engine:
        // Takes the bare inner message, not its to_string, because the inner error travels beside
        // it.
        return ErrorResponse{error.inner().message, error.inner()};
    case Kind::Planner:
        // Leaves out the prefix that to_string adds: a planner text "no key" gives the message "no
        // key", not "Planner Error: #no key".
        return ErrorResponse{error.text(), std::nullopt};
    default:
        return ErrorResponse{error.to_string(), std::nullopt};
    }
}

} // namespace analytics::commands::error
