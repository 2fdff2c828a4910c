/*
 * Builds a StatisticsCommand from a token stream: the field list or ALL first, then options in a
 * loop that looks up the kind of the current token. Flag options come from a table, NUMBER is read
 * here, and the kinds in shared_clauses go to parse_clauses, which fills a ParsedClauses record.
 * That record and the number reach the command only after the loop.
 */
#include "analytics/lang/commands/statistics/statistics_command_parser.hpp"

#include <algorithm>
#include <array>

#include "analytics/lang/commands/analysis_syntax.hpp"

namespace analytics::commands {
namespace {

using token::Kind;

struct FlagOption {
    Kind kind;
    bool StatisticsCommand::*flag;
};

// Maps an option keyword to the member it sets, so a further on/off option needs only a row here
// and a bool in StatisticsCommand.
constexpr std::array<FlagOption, 5> flag_options = {{
    {Kind::Std, &StatisticsCommand::std},
    {Kind::ModMedQ, &StatisticsCommand::modmedq},
    {Kind::NullCount, &StatisticsCommand::null_count},
    {Kind::DistinctCount, &StatisticsCommand::distinct_count},
    {Kind::Variance, &StatisticsCommand::variance},
}};

// Only these kinds are passed to parse_clauses. Another generic clause ends the command instead.
constexpr std::array<Kind, 6> shared_clauses = {Kind::If,   Kind::While, Kind::First,
                                                Kind::Next, Kind::To,    Kind::Append};

} // namespace

Parsed<StatisticsCommand> StatisticsCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Statistics)));
    if (tokens.at(Kind::On)) {
        tokens.advance();
    }
    StatisticsCommand command;
    if (tokens.at(Kind::All)) {
        tokens.advance();
    } else {
        auto fields = TRY(analysis_support::names(tokens));
        command.fields = std::move(fields);
    }

    // Kept apart from command.number, whose default of 5 could not be told from a written NUMBER 5
    // when looking for a repeat.
    std::optional<std::uint64_t> number;
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        const Kind kind = current->kind();
        const auto option = std::find_if(flag_options.begin(), flag_options.end(),
                                         [&](const FlagOption& o) { return o.kind == kind; });
        if (option != flag_options.end()) {
            if (command.*(option->flag)) {
                // The repeated option is not consumed, so the caller finds it as the next token.
                break;
            }
            command.*(option->flag) = true;
            tokens.advance();
        } else if (kind == Kind::NumberKw || kind == Kind::Numbers) {
            if (number) {
                break;
            }
            tokens.advance();
            auto count = TRY(record_limit(tokens));
            number = count;
        } else if (std::find(shared_clauses.begin(), shared_clauses.end(), kind) != shared_clauses.end()) {
            TRY(parse_clauses(tokens, *current, clauses));
        } else {
            break;
        }
    }

    command.number = number.value_or(5);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
