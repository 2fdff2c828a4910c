/*
 * Turns a COMPUTE statement into a ComputeCommand. One loop looks at the token under the cursor,
 * takes the element that begins there and goes round again, which is why the order is free; a
 * token without a branch, or an element already given, stops it unconsumed. The operands go
 * through parse_operand, which relies on parse_number to tell an amount from a field name, while
 * scope and output clauses gather in a ParsedClauses. After the loop the operands are checked for
 * completeness and the collected parts are moved into the command.
 */
#include "analytics/lang/commands/compute_interest/compute_interest_command_parser.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

constexpr std::string_view value_required = "COMPUTE: a value is required after PRINCIPAL, RATE and TERM";

// The six characters std::isspace accepts in the C locale, tested without depending on the current
// locale or on the sign of char.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

namespace compute_interest_command_parser {

// Strips from the outside in, so the order matters: "5k%" loses its "%" first and gives 5000, but
// "5%k" keeps a "%" inside and is refused. A percent sign does not scale the value: "7.5%" gives
// 7.5, not 0.075.
std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.back() == '%') {
        text.remove_suffix(1);
    }
    std::string cleaned;
    // Commas are dropped wherever they stand, without checking the grouping, so "1,2" reads as 12.
    // Lowering the case lets "K" and "M" match the suffix tests below.
    for (char c : text) {
        if (c == ',') {
            continue;
        }
        cleaned += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    double multiplier = 1;
    if (!cleaned.empty() && cleaned.back() == 'm') {
        multiplier = 1000000;
        cleaned.pop_back();
    } else if (!cleaned.empty() && cleaned.back() == 'k') {
        multiplier = 1000;
        cleaned.pop_back();
    }
    // from_chars reads the same in every locale; it takes no plus sign of its own.
    std::string_view digits = cleaned;
    // The sign is taken off only when no second sign follows; otherwise "+-5" would be accepted as
    // -5.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be used up: "12abc" stops after 12 and is refused. A lone "k" has
    // become empty by now and is refused too, which leaves it usable as a field name.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value * multiplier;
}

} // namespace compute_interest_command_parser

ParseError ComputeCommandParser::engine_error(const TokenStream& tokens, std::string message) {
    const token::Token* current = tokens.current();
    return ParseError::unexpected(current ? "Some(" + current->debug() + ")" : std::string("None"),
                                  std::move(message), tokens.position());
}

Parsed<ComputeOperand> ComputeCommandParser::parse_operand(TokenStream& tokens) {
    if (tokens.at(Kind::Number)) {
        const double value = tokens.current()->value();
        tokens.advance();
        return compute_operand::Number{value};
    }
    if (tokens.at(Kind::StringLiteral) || tokens.at(Kind::Text)) {
        std::string text = tokens.current()->string();
        tokens.advance();
        // Quoting does not force a field name: a text that reads as a number becomes one, so a
        // field called "10k" cannot be named here.
        if (auto value = compute_interest_command_parser::parse_number(text)) {
            return compute_operand::Number{*value};
        }
        return compute_operand::Field{std::move(text)};
    }
    return std::unexpected(engine_error(tokens, std::string(value_required)));
}

Parsed<ComputeCommand> ComputeCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Compute)));
    ComputeCommand command;
    std::optional<ComputeOperand> principal;
    std::optional<ComputeOperand> rate;
    std::optional<ComputeOperand> term;
    // The unit and method in the command start with defaults, so these flags record whether the
    // clause was written.
    bool unit = false;
    bool method = false;
    ParsedClauses clauses;
    while (!tokens.at_end()) {
        const token::Token current = *tokens.current();
        if (current.is(Kind::Schedule)) {
            if (command.schedule) {
                break;
            }
            tokens.advance();
            command.schedule = true;
        } else if (current.is(Kind::Principal) || current.is(Kind::Rate) || current.is(Kind::Term)) {
            auto& slot = current.is(Kind::Principal) ? principal : current.is(Kind::Rate) ? rate : term;
            // Stopping here is not itself an error. With the three operands present the command
            // succeeds and the caller finds the repeated keyword next; otherwise the check after
            // the loop fails at that keyword.
            if (slot) {
                break;
            }
            tokens.advance();
            auto operand = TRY(parse_operand(tokens));
            slot = std::move(operand);
        } else if (current.is(Kind::Unit)) {
            if (unit) {
                break;
            }
            tokens.advance();
            if (tokens.at(Kind::Months) || tokens.at(Kind::Years)) {
                command.unit = tokens.at(Kind::Months) ? ComputeUnit::Months : ComputeUnit::Years;
                tokens.advance();
                unit = true;
            } else {
                return std::unexpected(engine_error(tokens, "COMPUTE: UNIT must be MONTHS or YEARS"));
            }
        } else if (current.is(Kind::Method)) {
            if (method) {
                break;
            }
            tokens.advance();
            if (tokens.at(Kind::Straight)) {
                command.method = ComputeMethod::Straight;
            } else if (tokens.at(Kind::Reducing)) {
                command.method = ComputeMethod::Reducing;
            } else if (tokens.at(Kind::Both)) {
                command.method = ComputeMethod::Both;
            } else {
                return std::unexpected(
                    engine_error(tokens, "COMPUTE: METHOD must be STRAIGHT, REDUCING or BOTH"));
            }
            tokens.advance();
            method = true;
        } else if (current.is(Kind::Key)) {
            if (command.key) {
                break;
            }
            TRY(expect(tokens, token::Token(Kind::Key)));
            auto name = TRY(tokens.expression_name());
            command.key = std::move(name);
        } else if (current.is(Kind::If) || current.is(Kind::While) || current.is(Kind::First) ||
                   current.is(Kind::Next) || current.is(Kind::To) || current.is(Kind::Append)) {
            TRY(parse_clauses(tokens, current, clauses));
        } else {
            break;
        }
    }
    if (!principal || !rate || !term) {
        return std::unexpected(engine_error(tokens, "COMPUTE needs PRINCIPAL, RATE and TERM"));
    }
    command.principal = std::move(*principal);
    command.rate = std::move(*rate);
    command.term = std::move(*term);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
