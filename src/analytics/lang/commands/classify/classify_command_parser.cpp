/*
 * Parses a CLASSIFY command: the subject, then clauses in any order until one is not recognised.
 * Most clauses collect in a shared record, which also serves to detect repeats, and are moved into
 * the command once the combination has been checked. The subject and clause readers are separate
 * methods that do not depend on the CLASSIFY tree.
 */
#include "analytics/lang/commands/classify/classify_command_parser.hpp"

#include <algorithm>
#include <array>

#include "analytics/lang/commands/analysis_syntax.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// The clauses read exactly as the shared clause parser reads them.
constexpr std::array<Kind, 10> shared_clauses = {Kind::Statistics, Kind::Suppress, Kind::Open,  Kind::Append,
                                                 Kind::If,         Kind::While,    Kind::First, Kind::Next,
                                                 Kind::To,         Kind::Local};

} // namespace

// Reads one clause if the cursor is at one. False means the token is not a clause known here, or
// the input has ended, and nothing was consumed; errors inside a clause come back as errors, not
// as false.
Parsed<bool> ClassifyCommandParser::parse_clause(TokenStream& tokens, ParsedClauses& clauses) {
    const token::Token* current = tokens.current();
    if (!current) {
        return false;
    }
    if (std::find(shared_clauses.begin(), shared_clauses.end(), current->kind()) != shared_clauses.end()) {
        TRY(parse_clauses(tokens, *current, clauses));
        return true;
    }
    if (current->is(Kind::SubTotal)) {
        // Anything but None shows that a SUBTOTAL was already read. The keyword is not skipped
        // here, because the subtotal reader expects to find it at the cursor.
        if (!std::holds_alternative<subtotal::None>(clauses.subtotal)) {
            return std::unexpected(repeated(tokens, *current));
        }
        auto subtotal = TRY(analysis_support::subtotal(tokens));
        clauses.subtotal = std::move(subtotal);
        return true;
    }
    if (current->is(Kind::Key)) {
        if (clauses.key) {
            return std::unexpected(repeated(tokens, *current));
        }
        tokens.advance();
        auto key = TRY(tokens.expression_name());
        clauses.key = std::move(key);
        return true;
    }
    return false;
}

// The keyword is a parameter, so the same form of keyword, optional ON and expression can be read
// for another command.
Parsed<std::string> ClassifyCommandParser::parse_subject(TokenStream& tokens, token::Kind keyword) {
    TRY(expect(tokens, token::Token(keyword)));
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    return tokens.expression_name();
}

Parsed<ClassifyCommand> ClassifyCommandParser::parse_command(TokenStream& tokens) {
    auto subject = TRY(parse_subject(tokens, Kind::Classify));

    ParsedClauses clauses;
    while (!tokens.at_end()) {
        // INTERVALS is handled in this loop because parse_clause does not recognise it and would
        // end the command there.
        if (tokens.at(Kind::Intervals)) {
            if (clauses.intervals) {
                return std::unexpected(ParseError::message("Repeated INTERVALS"));
            }
            tokens.advance();
            auto count = TRY(record_limit(tokens));
            clauses.intervals = count;
            continue;
        }
        auto read = TRY(parse_clause(tokens, clauses));
        if (!read) {
            break;
        }
    }
    // Checked only after all clauses are read, since SUPPRESS may be written before the INTERVALS
    // it depends on.
    if (clauses.suppress && !clauses.intervals) {
        return std::unexpected(ParseError(error::Kind::SuppressNeedsIntervals));
    }

    ClassifyCommand command;
    command.intervals = clauses.intervals;
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    command.subject = std::move(subject);
    command.key = std::move(clauses.key);
    command.subtotal = std::move(clauses.subtotal);
    command.suppress = clauses.suppress;
    command.statistics = clauses.statistics;
    return command;
}

} // namespace analytics::commands
