#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/lang/error.hpp"

namespace analytics::commands::error {

// The parse-time failures of the command parsers. Most kinds are a fixed sentence; the texts are
// part of the contract with the interface, odd spellings included.
enum class Kind : std::uint8_t {
    Engine,
    ExpectedQuotedText,
    ExpectedOperand,
    Unexpected,
    Planner,
    ExpectedComparison,
    ExpectedName,
    ExpectedCommand,
    ExpectedValue,
    UnexpectedToken,
    Message,
    UnexpectedEnd,
    NotSupported,
    InvalidCutoff,
    StatisticsNeedsSubtotal,
    OutOf1To10,
    OutOf1To99,
    OutOf1To1000,
    ExpectedKeySpec,
    ExpectedKeySpec2,
    SuppressNeedsIntervals,
    StatisticsNeedSubtotal,
    ExpectedFieldSelection,
    NotWithUnmatched,
    InvalidModMed,
    InvalidStdDev,
    MissingMaxOrMin,
    InvalidFreeInterval,
    InvalidPercentage,
    InvalidNGram,
    InvalidDistance,
    InvalidSubSample,
    InvalidOrder,
    InvalidRelation,
    InvalidRelation2,
    InvalidInterval,
    InvalidRange,
    TableNotFound,
    InvalidIntervalList,
};

class ParseError {
  public:
    // A kind without payload, or one whose payload is a text (Planner, Message, InvalidRelation,
    // InvalidRelation2, TableNotFound).
    explicit ParseError(Kind kind, std::string text = {});
    // An Engine error: a positioned error of the expression reader below, travelling through a
    // command parser with its own place.
    ParseError(analytics::error::CommandError inner); // NOLINT(google-explicit-constructor)

    static ParseError unexpected(std::string token, std::string message, std::size_t position);
    // An Unexpected error about what should have stood at `position`, named in words (`what`, for
    // instance "TO and a table name" or "a number"): the hint is "Expect " and those words. When
    // the command has ended there, dispatch reports the words as missing instead.
    static ParseError expecting(std::string token, std::string what, std::size_t position);
    // The same with a hint of its own, keeping `what` for the command that ended early.
    static ParseError expecting(std::string token, std::string hint, std::string what, std::size_t position);
    static ParseError message(std::string text) { return ParseError(Kind::Message, std::move(text)); }
    static ParseError planner(std::string text) { return ParseError(Kind::Planner, std::move(text)); }

    // An Unexpected error stays as it is; any other kind becomes Unexpected naming the given token
    // and position, with the kind's own text as the hint.
    static ParseError at(ParseError error, std::string token, std::size_t position);

    Kind kind() const { return kind_; }
    // The carried text: Planner, Message, the relation kinds and TableNotFound.
    const std::string& text() const { return text_; }
    // Unexpected only.
    const std::string& token() const { return token_; }
    const std::string& hint() const { return text_; }
    std::size_t position() const { return position_; }
    // What was expected at the position, in words; empty when the error does not say.
    const std::string& expected() const { return expected_; }
    // Engine only.
    const analytics::error::CommandError& inner() const { return inner_; }

    // The display text of the kind.
    std::string to_string() const;

    bool operator==(const ParseError&) const = default;

  private:
    Kind kind_;
    std::string text_; // the hint of Unexpected, the carried text of the text kinds
    std::string token_;
    std::size_t position_ = 0;
    std::string expected_;
    analytics::error::CommandError inner_;
};

// A parse error on its way to the positioned error: the message, and for an Engine error the
// inner error with its own place.
struct ErrorResponse {
    std::string message;
    std::optional<analytics::error::CommandError> engine;

    static ErrorResponse from(ParseError error);

    bool operator==(const ErrorResponse&) const = default;
};

} // namespace analytics::commands::error
