/*
 * Parses GAPS: a key expression with an optional direction, then clauses in free order until a
 * token that belongs to none of them. The loop in parse_command recognises its own clauses by
 * keyword kind or by plain word and hands the shared ones to parse_clauses, which collects them in
 * one ParsedClauses. Rules that tie clauses together, such as BY needing EVERY, are checked only
 * after the loop, because either may come first. The finished command is filled from the collected
 * clauses at the end.
 */
#include "analytics/lang/commands/gaps/gaps_command_parser.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "analytics/lang/commands/keywords.hpp"
#include "base/names.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// 2^63 is exact as a double while 2^63 - 1 is not, so the limit is tested with >= against this
// value.
constexpr double two_to_63 = 9223372036854775808.0;

std::unexpected<ParseError> message(std::string text) {
    return std::unexpected(ParseError::message(std::move(text)));
}

// The plain words GAPS recognises arrive as word tokens; brackets make no difference to them.
bool at_word(const TokenStream& tokens, std::string_view word, std::size_t ahead = 0) {
    // The index is relative to the cursor, so looking one token ahead at the end of the command
    // gives false instead of reading past the tokens.
    const std::size_t at = tokens.position() + ahead;
    if (at >= tokens.size()) {
        return false;
    }
    const token::Token& tok = tokens.tokens()[at];
    return tok.is(Kind::Text) && names::equal_ignore_ascii_case(tok.string(), word);
}

bool at_any_word(const TokenStream& tokens, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return at_word(tokens, w); });
}

bool ends_list(const TokenStream& tokens) {
    const auto stops = keywords::list_terminators();
    // The current token is used without a check, so callers must rule out the end of the tokens
    // first.
    const Kind kind = tokens.current()->kind();
    return kind != Kind::Missing && std::find(stops.begin(), stops.end(), kind) != stops.end();
}

// The names of a BY or PER list: fields or expressions, commas passed over, up to a keyword that
// ends a key list (MISSING does not) or one of the list's own stop words.
Parsed<std::vector<std::string>> field_list(TokenStream& tokens,
                                            std::initializer_list<std::string_view> stops) {
    std::vector<std::string> names;
    // at_end has to come first, since ends_list reads the current token. With EVERY as a stop
    // word, BY Client_ID, Branch EVERY 1 MONTH gives the two names Client_ID and Branch and leaves
    // the cursor on EVERY.
    while (!tokens.at_end() && !ends_list(tokens) && !at_any_word(tokens, stops)) {
        // Commas carry no meaning of their own, so a list of nothing but commas comes back empty,
        // which the callers refuse.
        if (tokens.at(Kind::Comma)) {
            tokens.advance();
            continue;
        }
        auto name = TRY(tokens.expression_name());
        names.push_back(std::move(name));
    }
    return names;
}

Parsed<void> set_mode(std::optional<GapsMode>& mode, GapsMode value) {
    // A repeat of the same mode is refused too: SUMMARY SUMMARY fails like SUMMARY EACH PERIOD.
    if (mode) {
        return message("Use only one of FIRST MISS, EACH PERIOD, SUMMARY");
    }
    mode = value;
    return {};
}

Parsed<std::pair<std::int64_t, PeriodUnit>> every(TokenStream& tokens) {
    auto number = TRY(CommandParser::expect_number(tokens));
    const double n = number;
    // Fractions are refused, not cut off: EVERY 1.5 MONTH is an error. The range check also makes
    // the later cast to an integer exact.
    if (!std::isfinite(n) || n != std::trunc(n) || n < 1 || n > 10000) {
        return message("EVERY needs a whole number of periods from 1 to 10000, e.g. EVERY 1 MONTH");
    }
    // Months and years are tested as keyword kinds, the other units as plain words. None of the
    // tests moves the cursor; the single advance below passes the unit once it is known.
    std::optional<PeriodUnit> unit;
    if (tokens.at(Kind::Months)) {
        unit = PeriodUnit::Month;
    } else if (tokens.at(Kind::Years)) {
        unit = PeriodUnit::Year;
    } else if (at_any_word(tokens, {"DAY", "DAYS"})) {
        unit = PeriodUnit::Day;
    } else if (at_any_word(tokens, {"WEEK", "WEEKS"})) {
        unit = PeriodUnit::Week;
    } else if (at_any_word(tokens, {"QUARTER", "QUARTERS"})) {
        unit = PeriodUnit::Quarter;
    }
    if (!unit) {
        return message("EVERY needs a period after the number: DAY, WEEK, MONTH, QUARTER or YEAR");
    }
    tokens.advance();
    return std::pair{static_cast<std::int64_t>(n), *unit};
}

bool is_shared_clause(Kind kind) {
    // LOCAL is left out because the caller must first check where it stands. FIRST is listed, so
    // the caller has to test for FIRST MISS before it asks here.
    switch (kind) {
    case Kind::If:
    case Kind::While:
    case Kind::First:
    case Kind::Next:
    case Kind::Presort:
    case Kind::To:
    case Kind::Open:
    case Kind::Append:
        return true;
    default:
        return false;
    }
}

} // namespace

Parsed<GapsCommand> GapsCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Gaps)));
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    auto key = TRY(tokens.parse_ast());
    GapsCommand command;
    // GAPS ON 'Amount' keys on the field Amount, not on a constant text.
    if (const auto* text = std::get_if<dsl::expr::Str>(&key.kind)) {
        key.kind = dsl::expr::Field{text->text};
    }
    command.key.expr = std::move(key);
    if (tokens.at(Kind::D) || tokens.at(Kind::Desc)) {
        tokens.advance();
        command.key.descending = true;
    } else if (tokens.at(Kind::Asc)) {
        tokens.advance();
    }

    ParsedClauses clauses;
    // Serves only to catch a repeat; the command itself does not record UNFORMATTED.
    bool unformatted = false;
    bool every_given = false;
    bool by_given = false;
    std::optional<GapsMode> mode;
    // The cursor right after a TO clause: the only place where LOCAL may stand.
    std::optional<std::size_t> after_to;
    while (!tokens.at_end()) {
        // Held as a copy, so the token and its kind stay usable after the cursor has moved on.
        const token::Token current = *tokens.current();
        const Kind kind = current.kind();
        if (kind == Kind::Unformatted) {
            if (unformatted) {
                return message("UNFORMATTED is given twice");
            }
            tokens.advance();
            unformatted = true;
        } else if (kind == Kind::Missing) {
            if (command.missing) {
                return message("MISSING is given twice");
            }
            tokens.advance();
            command.missing = true;
            // The limit is optional: a bare MISSING sets the flag and leaves missing_limit empty.
            if (tokens.at(Kind::Number)) {
                auto number = TRY(expect_number(tokens));
                const double n = number;
                if (!std::isfinite(n) || n <= 0 || n != std::trunc(n) || n >= two_to_63) {
                    return message("MISSING needs a positive whole-number limit smaller than 2^63");
                }
                command.missing_limit = static_cast<std::uint64_t>(n);
            }
        } else if (at_word(tokens, "EVERY")) {
            if (every_given) {
                return message("EVERY is given twice");
            }
            tokens.advance();
            auto period = TRY(every(tokens));
            every_given = true;
            command.every = period.first;
            command.unit = period.second;
        } else if (at_word(tokens, "BY")) {
            if (by_given) {
                return message("BY is given twice");
            }
            tokens.advance();
            // These words can follow BY without being keywords, so they must be named as stops or
            // they would be read as fields.
            auto names = TRY(field_list(tokens, {"EVERY", "EACH", "SUMMARY", "PER"}));
            if (names.empty()) {
                return message("BY needs at least one field");
            }
            by_given = true;
            command.by = std::move(names);
        } else if (kind == Kind::First && at_word(tokens, "MISS", 1)) {
            // FIRST also opens the shared FIRST n clause; only the word MISS after it leads here,
            // and this branch must stay ahead of the shared one. The two advances pass FIRST and
            // MISS.
            TRY(set_mode(mode, GapsMode::FirstMiss));
            tokens.advance();
            tokens.advance();
            if (at_word(tokens, "PER")) {
                tokens.advance();
                auto names = TRY(field_list(tokens, {"EACH", "SUMMARY"}));
                if (names.empty()) {
                    return message("PER needs at least one field");
                }
                command.per = std::move(names);
            }
        } else if (kind == Kind::Local) {
            // An empty after_to equals no position, so LOCAL before TO is refused. TO Result OPEN
            // LOCAL fails as well, because the cursor has moved past the place noted after the
            // table name.
            if (after_to != tokens.position()) {
                return message("LOCAL must immediately follow TO and its table name");
            }
            TRY(parse_clauses(tokens, current, clauses));
        } else if (is_shared_clause(kind)) {
            TRY(parse_clauses(tokens, current, clauses));
            if (kind == Kind::To) {
                after_to = tokens.position();
            }
        } else if (at_word(tokens, "EACH")) {
            // EACH without PERIOD ends the command with the cursor still on EACH, so nothing is
            // half consumed.
            if (!at_word(tokens, "PERIOD", 1)) {
                break;
            }
            TRY(set_mode(mode, GapsMode::EachPeriod));
            tokens.advance();
            tokens.advance();
        } else if (at_word(tokens, "SUMMARY")) {
            TRY(set_mode(mode, GapsMode::Summary));
            tokens.advance();
        } else if (at_word(tokens, "PER")) {
            // A PER right after FIRST MISS is consumed in that branch, so one that arrives here
            // stands in the wrong place.
            return message("PER needs FIRST MISS, e.g. BY Customer Loan_Type FIRST MISS PER Loan_Type");
        } else if (kind == Kind::Header || kind == Kind::Footer ||
                   at_any_word(tokens, {"HEADER", "FOOTER"})) {
            return message("GAPS HEADER/FOOTER require paginated reports, which this desktop engine does not "
                           "support");
        } else {
            break;
        }
    }

    if (!every_given) {
        if (by_given || mode) {
            return message("BY, FIRST MISS, EACH PERIOD and SUMMARY need EVERY, e.g. GAPS ON Payment_Date "
                           "EVERY 1 MONTH BY Client_ID");
        }
    } else {
        if (command.missing || clauses.presort) {
            return message("MISSING and PRESORT don't apply with EVERY: every missing period is listed");
        }
        command.missing = false;
    }
    // PER must name a subset of BY, compared without regard to ASCII case: BY Customer Loan_Type
    // FIRST MISS PER loan_type passes, while BY Customer FIRST MISS PER Loan_Type is refused.
    for (const auto& per : command.per) {
        const bool in_by = std::any_of(command.by.begin(), command.by.end(), [&](const std::string& b) {
            return names::equal_ignore_ascii_case(b, per);
        });
        if (!in_by) {
            return message("PER fields must also be BY fields; add '" + per + "' to BY");
        }
    }
    // With no listing mode given, EVERY lists runs of missed periods.
    command.mode = mode.value_or(GapsMode::Runs);
    command.presort = clauses.presort;
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
