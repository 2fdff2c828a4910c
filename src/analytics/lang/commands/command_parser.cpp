/*
 * Reads the clauses that many commands share and keeps their values in a ParsedClauses owned by
 * the caller. A clause run peeks at the current token and hands it to parse_clauses, which refuses
 * repeats, steps past the keyword, lets read_operands store the value and then rebuilds the scope.
 * The smaller expect and parse functions serve command parsers that read a fixed sequence. Nothing
 * is remembered here between calls, so one command has to pass the same ParsedClauses throughout
 * for repeats and clause combinations to be noticed.
 */
#include "analytics/lang/commands/command_parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/dsl/text.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;
using token::Token;

// The limits are powers of two because a double holds them exactly, while the largest 64-bit
// integers would round up to them. Comparisons therefore use >= against the limit, not > against
// the integer maximum.
constexpr double two_to_64 = 18446744073709551616.0;
constexpr double two_to_63 = 9223372036854775808.0;

// Pairs a keyword with the member it sets, so already_given and read_operands both work from one
// table and a new clause without operands needs only a new row and its member.
struct FlagClause {
    Kind kind;
    bool ParsedClauses::*flag;
};

// Clauses without operands: each sets its flag.
constexpr std::array<FlagClause, 11> flag_clauses = {{
    {Kind::Statistics, &ParsedClauses::statistics},
    {Kind::Suppress, &ParsedClauses::suppress},
    {Kind::Presort, &ParsedClauses::presort},
    {Kind::SecSort, &ParsedClauses::sec_sort},
    {Kind::Exact, &ParsedClauses::exact},
    {Kind::Count, &ParsedClauses::count},
    {Kind::AsChar, &ParsedClauses::as_char},
    {Kind::AllChar, &ParsedClauses::all_char},
    {Kind::CommonFields, &ParsedClauses::common_fields},
    {Kind::SourceTable, &ParsedClauses::source_table},
    {Kind::Eof, &ParsedClauses::eof},
}};

// Answers null for a kind that takes operands or is stored in the output; callers then go on to
// their switch.
const FlagClause* flag_clause(Kind kind) {
    auto found = std::find_if(flag_clauses.begin(), flag_clauses.end(),
                              [&](const FlagClause& c) { return c.kind == kind; });
    return found == flag_clauses.end() ? nullptr : &*found;
}

// The position is taken from the stream at the moment of the call, so it matters whether the
// cursor has already moved past the token being reported.
std::unexpected<ParseError> unexpected(std::string token, std::string message, const TokenStream& tokens) {
    return std::unexpected(ParseError::unexpected(std::move(token), std::move(message), tokens.position()));
}

std::unexpected<ParseError> expecting(std::string token, std::string what, const TokenStream& tokens) {
    return std::unexpected(ParseError::expecting(std::move(token), std::move(what), tokens.position()));
}

struct Operand {
    Kind keyword;
    std::string_view what;
};

// What the keywords that a command requires take after them, so that a refusal names the whole
// clause the user has to write ("Expect TO and a table name").
constexpr std::array<Operand, 14> required_operands = {{
    {Kind::On, "a field"},
    {Kind::To, "a table name"},
    {Kind::Fields, "the field names"},
    {Kind::Columns, "a field"},
    {Kind::PKey, "the key fields"},
    {Kind::SKey, "the key fields"},
    {Kind::Key, "a field"},
    {Kind::Field, "a name"},
    {Kind::Computed, "an expression"},
    {Kind::LevDistance, "a number"},
    {Kind::Interval, "a number"},
    {Kind::Distance, "a number"},
    {Kind::Percent, "a number"},
    {Kind::NGram, "a number"},
}};

// The clause a required keyword starts, in words: the keyword and what it takes.
std::string clause_words(const Token& keyword) {
    // A token without a keyword spelling falls back to its debug text, and a keyword missing from
    // required_operands is named alone.
    const std::string_view word = keywords::word(keyword.kind());
    std::string out = word.empty() ? keyword.debug() : std::string(word);
    const auto found = std::find_if(required_operands.begin(), required_operands.end(),
                                    [&](const Operand& o) { return o.keyword == keyword.kind(); });
    if (found != required_operands.end()) {
        out += " and " + std::string(found->what);
    }
    return out;
}

// Whether a clause of this kind has already left its mark in the values read so far. A new clause
// that stores a value needs a case here as well as in read_operands; without one it falls to the
// default and may be repeated.
bool already_given(const ParsedClauses& c, Kind kind) {
    if (const auto* flag = flag_clause(kind)) {
        return c.*(flag->flag);
    }
    switch (kind) {
    case Kind::Local:
        return c.output.local;
    case Kind::Open:
        return c.output.open;
    case Kind::Append:
        return c.output.append;
    case Kind::If:
        return c.if_condition.has_value();
    case Kind::While:
        return c.while_condition.has_value();
    case Kind::To:
        return c.output.to.has_value();
    case Kind::Intervals:
        return c.intervals.has_value();
    case Kind::Interval:
        return c.interval.has_value();
    case Kind::Key:
        return c.key.has_value();
    case Kind::SubTotal:
        // None doubles as "not written", which works because read_operands refuses a SUBTOTAL with
        // an empty list.
        return !std::holds_alternative<subtotal::None>(c.subtotal);
    case Kind::First:
    case Kind::Next:
        // Either count blocks both keywords, so NEXT 5 after FIRST 10 is refused as a repeat.
        return c.first.has_value() || c.next.has_value();
    default:
        return false;
    }
}

// The part of the last path component after its last "."; a leading "." starts no extension.
std::string_view extension(std::string_view path) {
    // Trailing slashes are dropped first, so "out.csv/" still has the extension "csv".
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    // Cutting at the last slash keeps a dot in a directory name from counting: "a.csv/b" has no
    // extension.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

// Decides between a file and a table for a quoted target, ignoring case: "out.Csv" is a file,
// "out.xyz" and ".csv" are tables.
bool is_file_target(std::string_view path) {
    const std::string ext = dsl::text::ascii_upper(extension(path));
    return ext == "CSV" || ext == "TXT" || ext == "TSV" || ext == "JSON";
}

// Clamps instead of casting directly, since converting NaN or an out-of-range double to an integer
// is undefined.
std::int64_t to_signed(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= two_to_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Strictly less, because -2^63 itself fits in the type.
    if (value < -two_to_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // The cast drops the fraction toward zero, so -2.7 becomes -2.
    return static_cast<std::int64_t>(value);
}

// An absent keyword is a success with an empty optional and leaves the stream untouched; an error
// arises only from the expression after the keyword.
Parsed<std::optional<dsl::Expr>> parse_condition(TokenStream& tokens, Kind keyword) {
    if (!tokens.at(keyword)) {
        return std::optional<dsl::Expr>{};
    }
    tokens.advance();
    auto expr = TRY(tokens.parse_ast());
    return std::optional<dsl::Expr>(std::move(expr));
}

// Expects the cursor just past the keyword and repeats already ruled out, since it overwrites
// whatever the clause held before.
Parsed<void> read_operands(TokenStream& tokens, Kind kind, ParsedClauses& c) {
    if (const auto* flag = flag_clause(kind)) {
        c.*(flag->flag) = true;
        return {};
    }
    switch (kind) {
    case Kind::Open:
        c.output.open = true;
        return {};
    case Kind::Append:
        c.output.append = true;
        return {};
    case Kind::Intervals: {
        auto number = TRY(CommandParser::expect_number(tokens));
        // Unlike FIRST and NEXT, this count is not checked for being whole or positive: 3.9 is
        // stored as 3 and 0 as 0.
        c.intervals = CommandParser::saturated_count(number);
        return {};
    }
    case Kind::Interval:
        // The values arrive either as one list token or as a single number, which is wrapped in a
        // list of one so that both forms are stored alike.
        if (tokens.at(Kind::IntervalList)) {
            c.interval = tokens.current()->intervals();
            tokens.advance();
            return {};
        }
        if (tokens.at(Kind::Number)) {
            c.interval = std::vector<std::int64_t>{to_signed(tokens.current()->value())};
            tokens.advance();
            return {};
        }
        return std::unexpected(ParseError::expecting("VALUE", "Interval needs values i.e. INTERVAL 10,30 ",
                                                     "numbers", tokens.position()));
    case Kind::If:
    case Kind::While: {
        auto expr = TRY(tokens.parse_ast());
        (kind == Kind::If ? c.if_condition : c.while_condition) = std::move(expr);
        return {};
    }
    case Kind::First:
    case Kind::Next: {
        auto count = TRY(CommandParser::record_limit(tokens));
        (kind == Kind::First ? c.first : c.next) = count;
        return {};
    }
    case Kind::To: {
        auto target = TRY(CommandParser::parse_destination(tokens));
        c.output.to = std::move(target);
        return {};
    }
    case Kind::SubTotal: {
        if (tokens.at(Kind::All)) {
            tokens.advance();
            c.subtotal = subtotal::All{};
            return {};
        }
        subtotal::List list;
        // Takes names until some other token appears; ALL has its own kind and is recognised only
        // directly after SUBTOTAL.
        while (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
            list.names.push_back(tokens.current()->string());
            tokens.advance();
        }
        if (list.names.empty()) {
            return std::unexpected(
                ParseError::expecting("VALUE", "Provide at least one text field or use SUBTOTAL ALL",
                                      "a field or ALL", tokens.position()));
        }
        c.subtotal = std::move(list);
        return {};
    }
    case Kind::Key:
        if (tokens.at(Kind::Text) || tokens.at(Kind::StringLiteral)) {
            c.key = tokens.current()->string();
            tokens.advance();
            return {};
        }
        return expecting("TEXT", "a name or a quoted text", tokens);
    default:
        return {};
    }
}

} // namespace

std::uint64_t CommandParser::saturated_count(double value) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(value > 0)) {
        return 0;
    }
    if (value >= two_to_64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // In range by now, so the cast only drops the fraction: 0.5 gives 0.
    return static_cast<std::uint64_t>(value);
}

// The list in keywords decides what counts as a clause; parse_clauses and both clause runs rely on
// this same test.
bool ParsedClauses::is_clause_token(const Token& tok) {
    const auto clauses = keywords::clause_tokens();
    return std::find(clauses.begin(), clauses.end(), tok.kind()) != clauses.end();
}

// Builds the error without touching the stream. parse_clauses calls it before advancing, so the
// position is taken while the repeated keyword is still current.
ParseError CommandParser::repeated(const TokenStream& tokens, const Token& clause) {
    // FIRST and NEXT are one clause: either may be given once.
    const bool scope = clause.is(Kind::First) || clause.is(Kind::Next);
    const std::string words = scope ? "FIRST or NEXT" : std::string(keywords::word(clause.kind()));
    return ParseError::unexpected(clause.debug(), "Expect " + words + " only once", tokens.position());
}

// Compares the whole token, not just its kind, and consumes it only on a match, so after a refusal
// the cursor still stands on the token that did not fit.
Parsed<void> CommandParser::expect(TokenStream& tokens, const Token& expected) {
    if (const Token* tok = tokens.current(); tok && *tok == expected) {
        tokens.advance();
        return {};
    }
    return expecting(expected.debug(), clause_words(expected), tokens);
}

Parsed<double> CommandParser::expect_number(TokenStream& tokens) {
    if (!tokens.at(Kind::Number)) {
        return expecting("NUMBER", "a number", tokens);
    }
    const double value = tokens.current()->value();
    tokens.advance();
    return value;
}

Parsed<std::string> CommandParser::expect_text(TokenStream& tokens) {
    if (!tokens.at(Kind::StringLiteral) && !tokens.at(Kind::Text)) {
        return expecting("TEXT", "a name or a quoted text", tokens);
    }
    std::string text = tokens.current()->string();
    tokens.advance();
    return text;
}

// Takes unquoted words only: a quoted text ends the list, and one standing first makes it empty
// and so an error.
Parsed<std::vector<std::string>> CommandParser::expect_words(TokenStream& tokens) {
    std::vector<std::string> words;
    while (tokens.at(Kind::Text)) {
        words.push_back(tokens.current()->string());
        tokens.advance();
    }
    if (words.empty()) {
        return std::unexpected(ParseError(error::Kind::ExpectedName));
    }
    return words;
}

// For commands where TO is mandatory and names a table. A quoted name is taken as it is, without
// the file extension test of parse_destination.
Parsed<std::string> CommandParser::parse_table_target(TokenStream& tokens) {
    TRY(expect(tokens, Token(Kind::To)));
    if (!tokens.at(Kind::StringLiteral) && !tokens.at(Kind::Text)) {
        return expecting("VALUE", "a table name", tokens);
    }
    std::string name = tokens.current()->string();
    tokens.advance();
    return name;
}

Parsed<std::uint64_t> CommandParser::record_limit(TokenStream& tokens) {
    auto number = TRY(expect_number(tokens));
    const double value = number;
    // Accepts 2^64 because the largest 64-bit count is read as that double; saturated_count then
    // turns it into the maximum. Values such as 0, -1 and 2.5 are refused rather than rounded.
    if (!std::isfinite(value) || value <= 0 || value != std::trunc(value) || value > two_to_64) {
        return std::unexpected(ParseError::message("FIRST/NEXT needs a positive whole number"));
    }
    return CommandParser::saturated_count(value);
}

// Reads at most one of the two clauses, so one half of the pair is empty at the least. With FIRST
// 10 NEXT 5 the result is {10, nullopt} and NEXT stays in the stream.
Parsed<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>>
CommandParser::parse_first_next(TokenStream& tokens) {
    const bool first = tokens.at(Kind::First);
    if (!first && !tokens.at(Kind::Next)) {
        return std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{};
    }
    tokens.advance();
    auto count = TRY(record_limit(tokens));
    if (first) {
        return std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{count, std::nullopt};
    }
    return std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{std::nullopt, count};
}

Parsed<std::optional<dsl::Expr>> CommandParser::parse_if(TokenStream& tokens) {
    return parse_condition(tokens, Kind::If);
}

Parsed<std::optional<dsl::Expr>> CommandParser::parse_while(TokenStream& tokens) {
    return parse_condition(tokens, Kind::While);
}

// The optional counterpart of parse_table_target: without TO it succeeds with nothing, but once TO
// is consumed a valid target has to follow.
Parsed<std::optional<Destination>> CommandParser::parse_to(TokenStream& tokens) {
    if (!tokens.at(Kind::To)) {
        return std::optional<Destination>{};
    }
    tokens.advance();
    auto target = TRY(parse_destination(tokens));
    return std::optional<Destination>(std::move(target));
}

Parsed<Destination> CommandParser::parse_destination(TokenStream& tokens) {
    const Token* tok = tokens.current();
    Destination target;
    if (tok && tok->is(Kind::Screen)) {
        target = destination::Screen{};
    } else if (tok && tok->is(Kind::Print)) {
        target = destination::Print{};
    } else if (tok && tok->is(Kind::Graph)) {
        target = destination::Graph{};
    } else if (tok && tok->is(Kind::StringLiteral)) {
        // Only quoted text can name a file; an unquoted word becomes a table whatever it looks
        // like. The text is kept as written in both cases.
        if (is_file_target(tok->string())) {
            target = destination::File{tok->string()};
        } else {
            target = destination::Table{tok->string()};
        }
    } else if (tok && tok->is(Kind::Text)) {
        target = destination::Table{tok->string()};
    } else {
        return std::unexpected(
            ParseError::expecting("VALUE", "For To sub command only SCREEN, FILE, TABLE NAME are supported",
                                  "a table name, a file name or SCREEN", tokens.position()));
    }
    // Shared by all accepted targets, and placed last because the branches read their text through
    // tok.
    tokens.advance();
    return target;
}

// Reads one clause, with the cursor on its keyword and current being that token. Success does not
// prove that anything was consumed, because a token that is no clause is also answered with
// success; a caller that loops has to test the token first.
Parsed<void> CommandParser::parse_clauses(TokenStream& tokens, const Token& current, ParsedClauses& clauses) {
    if (!ParsedClauses::is_clause_token(current)) {
        return {};
    }
    // Taken before the cursor moves, so nothing after advance() needs current.
    const Kind kind = current.kind();
    if (already_given(clauses, kind)) {
        return std::unexpected(repeated(tokens, current));
    }
    if (kind == Kind::Local) {
        // The target must already have been read, so LOCAL before TO is refused, as is LOCAL after
        // SCREEN or after a quoted file such as "out.csv".
        if (!clauses.output.to || !std::holds_alternative<destination::Table>(*clauses.output.to)) {
            return std::unexpected(ParseError::unexpected(
                current.debug(), "Expect LOCAL only after TO and a table name", tokens.position()));
        }
        tokens.advance();
        clauses.output.local = true;
    } else {
        tokens.advance();
        TRY(read_operands(tokens, kind, clauses));
    }

    auto& operations = clauses.scope.operations;
    // The list is rebuilt from the separate fields after each clause; without the clear, an IF
    // read earlier would be added again by every later clause. The order is fixed as IF, WHILE,
    // NEXT, FIRST whatever the user wrote, and operations a caller put in directly are lost.
    operations.clear();
    if (clauses.if_condition) {
        operations.emplace_back(operation::If{*clauses.if_condition});
    }
    if (clauses.while_condition) {
        operations.emplace_back(operation::While{*clauses.while_condition});
    }
    if (clauses.next) {
        operations.emplace_back(operation::Next{*clauses.next});
    }
    if (clauses.first) {
        operations.emplace_back(operation::First{*clauses.first});
    }
    if (clauses.first && clauses.next) {
        return unexpected("NEXT", "Next and First dont work together", tokens);
    }
    // Tested after each clause and not at the end of the run, so SUBTOTAL has to be read before
    // STATISTICS.
    if (clauses.statistics && std::holds_alternative<subtotal::None>(clauses.subtotal)) {
        return unexpected("STATISTICS", "Statists need sub total to function", tokens);
    }
    return {};
}

// Stops without error at the first token that is no clause and leaves it for the caller. The test
// also guarantees progress, as parse_clauses would not move past such a token.
Parsed<void> CommandParser::parse_clause_run(TokenStream& tokens, ParsedClauses& clauses) {
    while (const Token* current = tokens.current()) {
        if (!ParsedClauses::is_clause_token(*current)) {
            break;
        }
        TRY(parse_clauses(tokens, *current, clauses));
    }
    return {};
}

// Narrows the run to the kinds one command allows; a clause outside admitted ends the run unread
// instead of being an error.
Parsed<void> CommandParser::parse_clause_run(TokenStream& tokens, ParsedClauses& clauses,
                                             std::span<const Kind> admitted) {
    while (const Token* current = tokens.current()) {
        // Both tests are needed: an admitted kind that is not a clause token would never be
        // consumed, and the loop would not end.
        if (!ParsedClauses::is_clause_token(*current) ||
            std::find(admitted.begin(), admitted.end(), current->kind()) == admitted.end()) {
            break;
        }
        TRY(parse_clauses(tokens, *current, clauses));
    }
    return {};
}

} // namespace analytics::commands
