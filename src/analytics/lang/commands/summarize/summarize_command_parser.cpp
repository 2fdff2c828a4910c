/*
 * Builds a SummarizeCommand from a token stream: the ON names first, then a loop over options in
 * any order. Shared clauses go to parse_clauses and gather in a ParsedClauses record, while the
 * flags and OTHER are written straight into the command. Rules that join several options wait
 * until the loop has ended, and the record is moved into the command last.
 */
#include "analytics/lang/commands/summarize/summarize_command_parser.hpp"

#include <algorithm>
#include <array>

#include "analytics/lang/commands/analysis_syntax.hpp"

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// SUBTOTAL is left out on purpose of this list, since its names and its repeat check are handled
// in the loop below.
constexpr std::array<Kind, 10> shared_clauses = {Kind::Statistics, Kind::Open,  Kind::If,      Kind::While,
                                                 Kind::First,      Kind::Next,  Kind::Presort, Kind::To,
                                                 Kind::Local,      Kind::Append};

bool is_shared_clause(const token::Token& tok) {
    return std::find(shared_clauses.begin(), shared_clauses.end(), tok.kind()) != shared_clauses.end();
}

// None means that SUBTOTAL was not written.
bool given(const SubtotalSelection& selection) { return !std::holds_alternative<subtotal::None>(selection); }

} // namespace

Parsed<SummarizeCommand> SummarizeCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Summarize)));
    TRY(expect(tokens, token::Token(Kind::On)));
    auto keys = TRY(analysis_support::names(tokens));

    SummarizeCommand command;
    command.keys = std::move(keys);
    bool other_given = false;
    // SUBTOTAL is kept in the clause record too, so the shared check of STATISTICS sees it.
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        if (is_shared_clause(*current)) {
            TRY(parse_clauses(tokens, *current, clauses));
        } else if (current->is(Kind::SubTotal)) {
            if (given(clauses.subtotal)) {
                // Unlike a repeated flag or OTHER, which ends the command, a repeated SUBTOTAL is
                // an error.
                return std::unexpected(repeated(tokens, *current));
            }
            auto subtotal = TRY(analysis_support::subtotal(tokens));
            clauses.subtotal = std::move(subtotal);
        } else if (current->is(Kind::ModMedQ) || current->is(Kind::STDev) || current->is(Kind::CPercent)) {
            // Binds to the member itself, so one check and one assignment serve the three flags.
            bool& flag = current->is(Kind::ModMedQ) ? command.modmedq
                         : current->is(Kind::STDev) ? command.stdev
                                                    : command.cpercent;
            if (flag) {
                break;
            }
            flag = true;
            tokens.advance();
        } else if (current->is(Kind::Other)) {
            if (other_given) {
                break;
            }
            other_given = true;
            tokens.advance();
            if (tokens.at(Kind::All)) {
                tokens.advance();
                command.other = subtotal::All{};
            } else {
                auto names = TRY(analysis_support::names(tokens));
                // The list replaces the selection as a whole. An OTHER followed by no readable
                // names fails in the TRY above.
                command.other = subtotal::List{std::move(names)};
            }
        } else {
            break;
        }
    }

    // Checked after the loop because SUBTOTAL may follow the options that need it: STATISTICS
    // SUBTOTAL amount passes, STATISTICS alone fails. CPERCENT is not part of the rule. The check
    // must also come before clauses.subtotal is moved from.
    if ((clauses.statistics || command.modmedq || command.stdev) && !given(clauses.subtotal)) {
        return std::unexpected(ParseError(error::Kind::StatisticsNeedsSubtotal));
    }
    command.subtotal = std::move(clauses.subtotal);
    command.output = std::move(clauses.output);
    command.scope = std::move(clauses.scope);
    command.presort = clauses.presort;
    command.statistics = clauses.statistics;
    return command;
}

} // namespace analytics::commands
