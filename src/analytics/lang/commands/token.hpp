#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/lang/dsl/token.hpp"

namespace analytics::commands::token {

// Command-level tokens: the keywords of the language, literals, comparison operators, the comma,
// bare names, numbers, interval lists and expression tokens passed through. The order is the
// declared order of the language and is kept.
enum class Kind : std::uint8_t {
    Cluster,
    KValue,
    Iterations,
    Initializations,
    Seed,
    NoCenter,
    NoScale,
    Total,
    Statistics,
    Duplicates,
    Gaps,
    FuzzyDup,
    Benford,
    Header,
    Footer,
    Transpose,
    Pivot,
    Rows,
    Values,
    NoSubtotals,
    NoGrandTotal,
    Sum,
    Average,
    Clean,
    FirstUse,
    Remove,
    Trim,
    Numeric,
    Augment,
    Locate,
    Std,
    ModMedQ,
    NullCount,
    DistinctCount,
    Variance,
    Compute,
    Schedule,
    Principal,
    Rate,
    Term,
    Unit,
    Method,
    Straight,
    Reducing,
    Both,
    Months,
    Years,
    Calculate,
    Define,
    Field,
    Computed,
    Display,
    History,
    Variables,
    Version,
    Maximum,
    Minimum,
    Free,
    Merge,
    Summarize,
    FuzzyJoin,
    Classify,
    Stratify,
    Extract,
    Filter,
    Age,
    Sort,
    Join,
    Isolate,
    Sequence,
    CrossTab,
    Verify,
    Sample,
    Index,
    Format,
    BufferLength,
    Skip,
    Fuzzy,
    Dbase,
    Relation,
    CrLf,
    Fixed,
    Cell,
    NumberKw,
    Population,
    Bounds,
    Random,
    PKey,
    SubSample,
    NoReplacement,
    SKey,
    With,
    UnMatched,
    Many,
    Primary,
    Secondary,
    SecSort,
    STDev,
    Unformatted,
    CPercent,
    ErrorLimit,
    Intervals,
    Exact,
    Columns,
    LevDistance,
    DiffPct,
    Leading,
    ResultSize,
    Count,
    On,
    AsChar,
    AllChar,
    CommonFields,
    Open,
    SourceTable,
    Other,
    AddGroup,
    Fields,
    Record,
    All,
    If,
    While,
    First,
    Next,
    Presort,
    Missing,
    To,
    Screen,
    Print,
    Graph,
    Local,
    Interval,
    CutOff,
    MersenneTwister,
    Order,
    Desc,
    Asc,
    Suppress,
    Numbers,
    SubTotal,
    Key,
    StringLiteral,
    IntervalList,
    Append,
    FirstMatch,
    Dice,
    Percent,
    NGram,
    Distance,
    As,
    Eof,
    Comma,
    GreaterThan,
    GreaterThanOrEqual,
    LessThan,
    LessThanOrEqual,
    Equal,
    NotEqual,
    D,
    Text,
    Number,
    ExpressionPart,
};

inline constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::ExpressionPart) + 1;

// The name by which messages call a kind ("SubTotal", "NumberKw", "Eof").
std::string_view kind_name(Kind kind);
// True for the 150 kinds a word can produce; the other 12 only the token stream makes.
bool is_keyword(Kind kind);

class Token {
  public:
    // A kind without payload.
    Token(Kind kind);

    static Token string_literal(std::string text);
    static Token text(std::string text);
    static Token number(double value);
    static Token interval_list(std::vector<std::int64_t> values);
    static Token expression_part(dsl::token::Token token);

    // The keyword a word spells after ASCII upper-casing, or Text holding the word as written.
    static Token from_word(std::string_view word);

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }

    // StringLiteral and Text.
    const std::string& string() const;
    // Number.
    double value() const;
    // IntervalList.
    const std::vector<std::int64_t>& intervals() const;
    // ExpressionPart.
    const dsl::token::Token& expression() const;

    // How messages name the token: the kind's name, with the payload in parentheses for the payload
    // kinds (Text("amount"), Number(5.0), IntervalList([10, 20])).
    std::string debug() const;

    // Same kind and equal payloads; keywords compare by kind alone.
    bool operator==(const Token& other) const;

  private:
    using Payload =
        std::variant<std::monostate, std::string, double, std::vector<std::int64_t>, dsl::token::Token>;
    Token(Kind kind, Payload payload);

    Kind kind_;
    Payload payload_;
};

} // namespace analytics::commands::token
