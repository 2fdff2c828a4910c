/*
 * Implements the command token: a kind plus a payload that only some kinds carry. The static
 * factories pair a kind with its payload type, from_word decides whether a word is a keyword or
 * plain text, and the accessors read the payload back. Printing and comparison switch on the kind
 * to choose the accessor. Keyword spellings and kind names come from the keywords tables.
 */
#include "analytics/lang/commands/token.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/dsl/text.hpp"

namespace analytics::commands::token {
namespace {

// Longest spelling: INITIALIZATIONS and MERSENNETWISTER.
constexpr std::size_t longest_spelling = 15;

// Sorted once, on the first call, and shared afterwards. The binary search in from_word relies on
// this order by word.
const std::vector<keywords::Spelling>& sorted_spellings() {
    static const std::vector<keywords::Spelling> sorted = [] {
        auto all = keywords::keyword_spellings();
        std::vector<keywords::Spelling> out(all.begin(), all.end());
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
        return out;
    }();
    return sorted;
}

// The shortest text that reads back as the same value, with at least one digit after the point;
// very large and very small magnitudes in exponent form (1e16, 1.5e-5).
std::string number_text(double value) {
    // NaN and infinities are handled first, because the exponent and point handling below expects
    // digits.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buf[64];
    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form by the explicit test. The limits also keep the fixed
    // form short enough for buf, with no long runs of zeros.
    if (magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4)) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string out(buf, end);
        const auto e = out.find('e');
        std::string mantissa = out.substr(0, e);
        // to_chars writes a sign and at least two exponent digits. 1e16 comes out as 1e+16 and
        // loses the plus; 1.5e-5 comes out as 1.5e-05, is split into 1.5 and -05, and is put
        // together again as 1.5e-5.
        std::string exponent = out.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
            exponent.erase(0, 1);
        }
        // The min leaves the last digit in place even if all of them are zeros, where the search
        // returns npos.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        return mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string out(buf, end);
    // The shortest fixed form of a whole value has no point, so 5 becomes 5.0 here.
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

} // namespace

// Indexed by the enum value, so the name table must keep the order of Kind.
std::string_view kind_name(Kind kind) { return keywords::kind_names()[static_cast<std::size_t>(kind)]; }

// Lists the kinds that are not keywords. A new kind counts as a keyword unless it is added here.
bool is_keyword(Kind kind) {
    switch (kind) {
    case Kind::StringLiteral:
    case Kind::IntervalList:
    case Kind::Comma:
    case Kind::GreaterThan:
    case Kind::GreaterThanOrEqual:
    case Kind::LessThan:
    case Kind::LessThanOrEqual:
    case Kind::Equal:
    case Kind::NotEqual:
    case Kind::Text:
    case Kind::Number:
    case Kind::ExpressionPart:
        return false;
    default:
        return true;
    }
}

Token::Token(Kind kind) : kind_(kind) {}

// Private, so code outside the class has to use the factories to attach a payload.
Token::Token(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

Token Token::string_literal(std::string text) { return Token(Kind::StringLiteral, std::move(text)); }

Token Token::text(std::string text) { return Token(Kind::Text, std::move(text)); }

Token Token::number(double value) { return Token(Kind::Number, value); }

Token Token::interval_list(std::vector<std::int64_t> values) {
    return Token(Kind::IntervalList, std::move(values));
}

Token Token::expression_part(dsl::token::Token token) {
    return Token(Kind::ExpressionPart, std::move(token));
}

Token Token::from_word(std::string_view word) {
    // Longer words skip the upper-casing and the search and become Text. A keyword longer than the
    // limit would never be found, so the limit must grow with the table.
    if (!word.empty() && word.size() <= longest_spelling) {
        const std::string upper = dsl::text::ascii_upper(word);
        const auto& table = sorted_spellings();
        auto found =
            std::lower_bound(table.begin(), table.end(), upper,
                             [](const keywords::Spelling& s, const std::string& w) { return s.word < w; });
        // lower_bound gives the first spelling not less than the word, which may be a different
        // one, hence the equality test.
        if (found != table.end() && found->word == upper) {
            return Token(found->kind);
        }
    }
    return text(std::string(word));
}

// For a token without a string payload this returns a shared empty string, so the reference stays
// valid and nothing is thrown. The other accessors follow the same pattern.
const std::string& Token::string() const {
    static const std::string empty;
    const auto* s = std::get_if<std::string>(&payload_);
    return s ? *s : empty;
}

// A result of 0.0 may be a Number holding zero or a token of another kind, so callers that care
// must check the kind first.
double Token::value() const {
    const auto* v = std::get_if<double>(&payload_);
    return v ? *v : 0.0;
}

const std::vector<std::int64_t>& Token::intervals() const {
    static const std::vector<std::int64_t> empty;
    const auto* v = std::get_if<std::vector<std::int64_t>>(&payload_);
    return v ? *v : empty;
}

// The fallback is a default-constructed expression token, shared between calls.
const dsl::token::Token& Token::expression() const {
    static const dsl::token::Token eof;
    const auto* t = std::get_if<dsl::token::Token>(&payload_);
    return t ? *t : eof;
}

std::string Token::debug() const {
    std::string out(kind_name(kind_));
    switch (kind_) {
    case Kind::StringLiteral:
    case Kind::Text:
        return out + "(" + dsl::text::debug_quoted(string()) + ")";
    case Kind::Number:
        return out + "(" + number_text(value()) + ")";
    case Kind::IntervalList: {
        out += "([";
        const auto& values = intervals();
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += (i ? ", " : "") + std::to_string(values[i]);
        }
        return out + "])";
    }
    case Kind::ExpressionPart:
        return out + "(" + expression().debug() + ")";
    default:
        return out;
    }
}

// Numbers compare as doubles, so a NaN token is unequal even to itself.
bool Token::operator==(const Token& other) const {
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
    case Kind::StringLiteral:
    case Kind::Text:
        return string() == other.string();
    case Kind::Number:
        return value() == other.value();
    case Kind::IntervalList:
        return intervals() == other.intervals();
    case Kind::ExpressionPart:
        return expression() == other.expression();
    default:
        return true;
    }
}

} // namespace analytics::commands::token
