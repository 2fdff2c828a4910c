/*
 * Builds a FirstUseCommand from parts that may come in any order, then checks the whole. The main
 * loop picks a branch by the token under the cursor, and each part fills its own slot, whose state
 * shows whether it was given before. Generic clauses gather in a shared ParsedClauses. Rules that
 * span several parts, such as required parts and matching key counts, can only be tested once the
 * loop has ended.
 */
#include "analytics/lang/commands/first_use/first_use_command_parser.hpp"

#include <algorithm>
#include <cmath>

#include "analytics/lang/commands/keywords.hpp"
#include "base/names.hpp"
#include "base/text.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

constexpr std::string_view example =
    "e.g. FIRSTUSE ON Txn_Date PKEY Account_ID SKEY Account_ID ACTIVATED Activation_Date";
// Upper limit for MINDAYS and MAXDAYS, small enough that the double converts to an integer
// exactly.
constexpr double most_days = 1'000'000;

// ACTIVATED, MINDAYS and MAXDAYS are no keywords of the language: they count as written bare, in any
// case, never quoted or bracketed.
bool at_word(const TokenStream& tokens, std::string_view word) {
    if (!tokens.at(Kind::Text) || !names::equal_ignore_ascii_case(tokens.current()->string(), word)) {
        return false;
    }
    // A bracketed name is a Text token as well, so the source has to be looked at: [MinDays] is a
    // field, bare MinDays is the option.
    const std::string_view written = tokens.source_text(tokens.position(), tokens.position() + 1);
    return !written.starts_with('[');
}

bool at_plain_option(const TokenStream& tokens) {
    return at_word(tokens, "ACTIVATED") || at_word(tokens, "MINDAYS") || at_word(tokens, "MAXDAYS");
}

bool ends_list(const token::Token& tok) {
    const auto terminators = keywords::list_terminators();
    return std::find(terminators.begin(), terminators.end(), tok.kind()) != terminators.end();
}

Parsed<std::int64_t> days(TokenStream& tokens, std::string_view option) {
    auto number = TRY(CommandParser::expect_number(tokens));
    const double value = number;
    // 2.5 fails the trunc test and 1000001 the limit, while 0 and 1000000 both pass. NaN and
    // infinity are refused too, so the cast below sees only whole values in range.
    if (!std::isfinite(value) || value < 0 || value != std::trunc(value) || value > most_days) {
        return std::unexpected(ParseError::message(
            text::format("{} needs a whole number of days, 0 or more, e.g. {} 5", option, option)));
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

Parsed<std::vector<std::string>> FirstUseCommandParser::names(TokenStream& tokens, std::string_view label) {
    std::vector<std::string> out;
    while (const token::Token* current = tokens.current()) {
        // Commas are skipped wherever they stand, so `A, B`, `A B` and `A,,B` all give two names.
        if (current->is(Kind::Comma)) {
            tokens.advance();
            continue;
        }
        // This test must come before the name is read. ACTIVATED, MINDAYS and MAXDAYS are ordinary
        // words to the lexer, and in `PKEY Acct ACTIVATED Opened` the list would otherwise take
        // ACTIVATED as a field.
        if (ends_list(*current) || at_plain_option(tokens)) {
            break;
        }
        auto name = TRY(tokens.expression_name());
        out.push_back(std::move(name));
    }
    if (out.empty()) {
        return std::unexpected(ParseError::message(text::format("{} needs at least one field", label)));
    }
    return out;
}

Parsed<FirstUseCommand> FirstUseCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::FirstUse)));
    FirstUseCommand command;
    bool have_pkey = false;
    bool have_skey = false;
    std::optional<std::string> on;
    std::optional<std::string> activated;
    ParsedClauses clauses;
    bool after_to = false;
    while (const token::Token* current = tokens.current()) {
        // The flag lives for one pass only: it is saved and cleared here, and set again just after
        // a TO clause, so any part between TO and LOCAL makes LOCAL an error.
        const bool was_after_to = after_to;
        after_to = false;
        if (current->is(Kind::PKey) || current->is(Kind::SKey)) {
            const bool primary = current->is(Kind::PKey);
            // A repeated part ends the loop with its token unread. The checks after the loop still
            // run, so a missing part is reported before the caller sees the leftover token.
            if (primary ? have_pkey : have_skey) {
                break;
            }
            tokens.advance();
            auto list = TRY(names(tokens, primary ? "PKEY" : "SKEY"));
            (primary ? command.primary_keys : command.secondary_keys) = std::move(list);
            (primary ? have_pkey : have_skey) = true;
        } else if (current->is(Kind::On) || at_word(tokens, "ACTIVATED")) {
            // ON and ACTIVATED have the same shape, one name each, and differ only in the slot
            // they fill. Local optionals are used because the command's strings can't tell absent
            // from empty.
            std::optional<std::string>& slot = current->is(Kind::On) ? on : activated;
            if (slot) {
                break;
            }
            tokens.advance();
            auto name = TRY(tokens.expression_name());
            slot = std::move(name);
        } else if (at_word(tokens, "MINDAYS") || at_word(tokens, "MAXDAYS")) {
            const bool minimum = at_word(tokens, "MINDAYS");
            std::optional<std::int64_t>& slot = minimum ? command.min_days : command.max_days;
            // The optional itself records that the option was given, so MINDAYS 0 counts as given.
            if (slot) {
                break;
            }
            tokens.advance();
            auto value = TRY(days(tokens, minimum ? "MINDAYS" : "MAXDAYS"));
            slot = value;
        } else if (current->is(Kind::Open) || current->is(Kind::If) || current->is(Kind::While) ||
                   current->is(Kind::First) || current->is(Kind::Next) || current->is(Kind::To) ||
                   current->is(Kind::Append) || (current->is(Kind::Local) && was_after_to)) {
            const bool to = current->is(Kind::To);
            // Only the clause kinds listed in the condition reach the generic parser; any other
            // clause keyword ends the command.
            TRY(parse_clauses(tokens, *current, clauses));
            after_to = to;
        } else if (current->is(Kind::Local)) {
            return std::unexpected(
                ParseError::message("LOCAL must immediately follow TO and its table name"));
        } else {
            break;
        }
    }
    // Required parts are checked in the order ON, ACTIVATED, PKEY, so only the first missing one
    // is reported.
    if (!on) {
        return std::unexpected(
            ParseError::message(text::format("FIRSTUSE needs ON and the transaction date, {}", example)));
    }
    if (!activated) {
        return std::unexpected(ParseError::message(
            text::format("FIRSTUSE needs ACTIVATED and the activation date, {}", example)));
    }
    if (!have_pkey) {
        return std::unexpected(
            ParseError::message(text::format("FIRSTUSE needs PKEY, the account fields, {}", example)));
    }
    // SKEY may be left out. When given, `names` has ensured at least one field, and its count must
    // equal that of PKEY: two fields against one is refused.
    if (have_skey && command.secondary_keys.size() != command.primary_keys.size()) {
        return std::unexpected(ParseError::message("PKEY and SKEY need the same number of fields"));
    }
    // Equal limits are allowed, as in MINDAYS 5 MAXDAYS 5, and either may be given alone.
    if (command.min_days && command.max_days && *command.max_days < *command.min_days) {
        return std::unexpected(ParseError::message("MINDAYS can't be more than MAXDAYS"));
    }
    command.transaction_date = std::move(*on);
    command.activation_date = std::move(*activated);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
