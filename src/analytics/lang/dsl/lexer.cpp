/*
 * Turns text into expression tokens in one pass from left to right. The text is decoded to
 * characters first, so the places in tokens and errors are character indexes, not byte offsets.
 * The main loop skips white space and hands every other position to read_token, which tries the
 * operator table, then the quoted forms, numbers and words. Each reader appends its token to the
 * shared list and returns the index after it, where the loop goes on. The first error ends the run
 * without a token list.
 */
#include "analytics/lang/dsl/lexer.hpp"

#include <array>
#include <optional>
#include <string>

#include "analytics/lang/dsl/text.hpp"
#include "base/names.hpp"

namespace analytics::dsl {
namespace {

using token::Kind;
using token::Token;

// One row of the table that read_token searches from the top, taking the first match. Two
// spellings can share a kind: = and == both give Eq, != and <> both give Ne, so the expression
// parser sees no difference between them.
struct Operator {
    char32_t first;
    char32_t second; // 0 for a one-character operator
    Kind kind;
};

// Two-character forms come first, so they are taken greedily from the left.
constexpr std::array<Operator, 18> operators = {{
    {U'!', U'=', Kind::Ne},
    {U'=', U'=', Kind::Eq},
    {U'<', U'>', Kind::Ne},
    {U'<', U'=', Kind::Le},
    {U'>', U'=', Kind::Ge},
    {U'!', 0, Kind::Not},
    {U'=', 0, Kind::Eq},
    {U'<', 0, Kind::Lt},
    {U'>', 0, Kind::Gt},
    {U'&', 0, Kind::And},
    {U'|', 0, Kind::Or},
    {U'(', 0, Kind::LParen},
    {U')', 0, Kind::RParen},
    {U'*', 0, Kind::Star},
    {U'+', 0, Kind::Plus},
    {U',', 0, Kind::Comma},
    {U'-', 0, Kind::Minus},
    {U'/', 0, Kind::Slash},
}};

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool starts_word(char32_t c) { return is_ascii_letter(c) || c == U'_' || text::is_alphabetic(c); }

// A digit may continue a word but not begin one: A2 is one word, while 2A gives the number 2 and
// then the word A.
bool continues_word(char32_t c) { return starts_word(c) || is_digit(c) || text::is_numeric(c); }

std::string encode_range(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += text::encode(chars[i]);
    }
    return out;
}

// The range shrinks before it is encoded, because white space is judged on characters and not on
// bytes. A range of nothing but white space gives an empty string.
std::string trim(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    while (from < to && text::is_white_space(chars[from])) {
        ++from;
    }
    while (to > from && text::is_white_space(chars[to - 1])) {
        --to;
    }
    return encode_range(chars, from, to);
}

// An empty string passes, so read_date checks the length as well.
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Needs two ASCII digits from `at` on, which read_date makes sure of before it calls. In 20240315,
// offset 4 gives 3 and offset 6 gives 15.
int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// Reads the inside of a backquoted literal: YYYYMMDD, optionally followed by a blank, T or t and
// hhmm or hhmmss. Answers the token, or nothing when the text is no valid date.
std::optional<Token> read_date(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    // Outer white space goes first, because a leading blank would otherwise be taken for the
    // separator between date and time.
    while (from < to && text::is_white_space(chars[from])) {
        ++from;
    }
    while (to > from && text::is_white_space(chars[to - 1])) {
        --to;
    }
    // The first blank, T or t ends the date part: 20240315T0930 splits into 20240315 and 0930.
    // Without a separator, split reaches the end and the literal is a plain date.
    std::size_t split = from;
    while (split < to && chars[split] != U' ' && chars[split] != U'T' && chars[split] != U't') {
        ++split;
    }
    const std::string date = trim(chars, from, split);
    const bool has_time = split < to;
    const std::string time = has_time ? trim(chars, split + 1, to) : std::string();

    if (date.size() != 8 || !all_digits(date)) {
        return std::nullopt;
    }
    const int month = two_digits(date, 4);
    const int day = two_digits(date, 6);
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    std::string ymd = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    if (!has_time) {
        return Token(Kind::Date, std::move(ymd));
    }
    if ((time.size() != 4 && time.size() != 6) || !all_digits(time)) {
        return std::nullopt;
    }
    // A time without seconds gets 00, so 0930 becomes 09:30:00 and the token text has one fixed
    // form.
    const std::string seconds = time.size() == 6 ? time.substr(4, 2) : "00";
    if (two_digits(time, 0) > 23 || two_digits(time, 2) > 59 || two_digits(seconds, 0) > 59) {
        return std::nullopt;
    }
    return Token(Kind::DateTime, ymd + " " + time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + seconds);
}

// Holds the decoded text and the growing token list of one call. An object serves a single run,
// since run() moves the list out.
class Lexer {
  public:
    explicit Lexer(std::string_view source) : chars_(text::decode(source).chars) {}

    std::expected<std::vector<Spanned>, error::CommandError> run() {
        const std::size_t n = chars_.size();
        std::size_t i = 0;
        while (i < n) {
            if (text::is_white_space(chars_[i])) {
                ++i;
                continue;
            }
            auto next = TRY(read_token(i));
            i = next;
        }
        // With both places at the text length, an error reported on this token points just past
        // the last character. Empty text gives this token alone, at 0.
        out_.push_back(Spanned{Token(Kind::Eof), n, n});
        // The list is a member, so without the move it would be copied into the result.
        return std::move(out_);
    }

  private:
    // The zero returned past the end could also be a character of the text, so callers ask has()
    // to tell the two apart.
    char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i] : U'\0'; }
    bool has(std::size_t i) const { return i < chars_.size(); }

    // Returns the end it was given, so a reader can append its token and report where to go on in
    // one statement.
    std::size_t emit(Kind kind, std::size_t start, std::size_t end, std::string value = {}) {
        out_.push_back(Spanned{Token(kind, std::move(value)), start, end});
        return end;
    }

    // Reads one token at i and answers the index after it.
    std::expected<std::size_t, error::CommandError> read_token(std::size_t i) {
        const char32_t c = chars_[i];
        // Operators are tried before numbers, so a sign is never part of a number: -5 gives Minus
        // and then the number 5. The two characters of a pair must touch: <> is Ne, but < > is Lt
        // and then Gt.
        for (const auto& op : operators) {
            if (c == op.first && (op.second == 0 || (has(i + 1) && at(i + 1) == op.second))) {
                return emit(op.kind, i, op.second == 0 ? i + 1 : i + 2);
            }
        }
        switch (c) {
        case U'\'':
        case U'"':
            return read_quoted(i);
        case U'[':
            return read_field_name(i);
        case U'`':
            return read_date_literal(i);
        default:
            break;
        }
        // A point begins a number only if a digit follows: .5 is a number, while a lone point ends
        // in the error below.
        if (is_digit(c) || (c == U'.' && has(i + 1) && is_digit(at(i + 1)))) {
            return read_number(i);
        }
        if (starts_word(c)) {
            return read_word(i);
        }
        return std::unexpected(
            error::CommandError("Unexpected character '" + text::encode(c) + "'", i, i + 1));
    }

    std::expected<std::size_t, error::CommandError> read_quoted(std::size_t i) {
        const char32_t quote = chars_[i];
        std::string value;
        std::size_t j = i + 1;
        while (has(j)) {
            if (chars_[j] == quote) {
                // A doubled quote stands for one quote inside the text: 'it''s' gives it's. The
                // other kind of quote needs no doubling, and two quotes with nothing between them
                // give an empty text.
                if (has(j + 1) && chars_[j + 1] == quote) {
                    value += text::encode(quote);
                    j += 2;
                    continue;
                }
                return emit(Kind::Str, i, j + 1, std::move(value));
            }
            value += text::encode(chars_[j]);
            ++j;
        }
        return std::unexpected(error::CommandError("Text is missing its closing quote", i, chars_.size()));
    }

    std::expected<std::size_t, error::CommandError> read_field_name(std::size_t i) {
        std::size_t j = i + 1;
        while (has(j) && chars_[j] != U']') {
            ++j;
        }
        if (!has(j)) {
            return std::unexpected(
                error::CommandError("Field name is missing its closing ]", i, chars_.size()));
        }
        std::string name = trim(chars_, i + 1, j);
        // The name is trimmed before the test, so brackets around nothing but blanks count as
        // empty too.
        if (name.empty()) {
            return std::unexpected(error::CommandError("Empty field name []", i, j + 1));
        }
        // The separate kind lets the parser take the name as a field even if it equals a reserved
        // word.
        return emit(Kind::QuotedIdent, i, j + 1, std::move(name));
    }

    std::expected<std::size_t, error::CommandError> read_date_literal(std::size_t i) {
        std::size_t j = i + 1;
        while (has(j) && chars_[j] != U'`') {
            ++j;
        }
        if (!has(j)) {
            return std::unexpected(error::CommandError("Date is missing its closing `", i, chars_.size()));
        }
        auto date = read_date(chars_, i + 1, j);
        if (!date) {
            return std::unexpected(error::CommandError("`" + encode_range(chars_, i + 1, j) +
                                                           "` is not a valid date; use `YYYYMMDD` or "
                                                           "`YYYYMMDD hhmmss`",
                                                       i, j + 1));
        }
        // Appended directly and not through emit, because read_date has already built the token
        // and chosen between Date and DateTime. The place includes both backquotes.
        out_.push_back(Spanned{std::move(*date), i, j + 1});
        return j + 1;
    }

    std::size_t read_number(std::size_t i) {
        std::size_t j = i;
        bool seen_point = false;
        // Accepts one point at most, so 1.5.2 is read as 1.5 and then .2, while the point in 5.
        // stays with its number.
        while (has(j) && (is_digit(chars_[j]) || (chars_[j] == U'.' && !seen_point))) {
            seen_point = seen_point || chars_[j] == U'.';
            ++j;
        }
        return emit(Kind::Number, i, j, encode_range(chars_, i, j));
    }

    std::size_t read_word(std::size_t i) {
        std::size_t j = i + 1;
        while (has(j) && continues_word(chars_[j])) {
            ++j;
        }
        std::string word = encode_range(chars_, i, j);
        // The whole word is read before it is compared, so a name that merely begins like a word
        // operator stays an identifier.
        for (const auto& op : token::word_operators) {
            if (names::equal_ignore_ascii_case(word, op.word)) {
                return emit(op.kind, i, j);
            }
        }
        return emit(Kind::Ident, i, j, std::move(word));
    }

    std::vector<char32_t> chars_;
    std::vector<Spanned> out_;
};

} // namespace

std::expected<std::vector<Spanned>, error::CommandError> tokenize(std::string_view text) {
    return Lexer(text).run();
}

} // namespace analytics::dsl
