/*
 * Turns the tokens of a FUZZYJOIN command into a FuzzyJoinCommand, reading strictly from left to
 * right. parse_command settles the similarity measure first, then the two keys, the field lists,
 * the flags, the output table and the scope. The cursor of the token stream is the state that the
 * helpers share, so an optional element is looked for once, at its own place, and the order of the
 * steps is the grammar. Numbers are checked before they are narrowed to integers.
 */
#include "analytics/lang/commands/fuzzy_join/fuzzy_join_command_parser.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

constexpr const char* no_algorithm = "Provide either levdistance or dice algorithm";

// A count read as a number: the fraction cut off, values above 2^32 - 1 held there.
std::uint32_t count(double value) {
    // Written as a negation so that NaN, which fails every such comparison, gives 0 as well.
    if (!(value > 0)) {
        return 0;
    }
    // Converting a double beyond the target range is undefined behaviour, so the limit is tested
    // before the cast: 5000000000 gives 4294967295, while 2.9 gives 2.
    if (value >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<std::uint32_t>(value);
}

// ALL, or one or more words (bracketed names are words), up to one of `ends` or the end of the
// tokens; any other token is refused.
Parsed<FieldSelection> selection(TokenStream& tokens, std::initializer_list<Kind> ends) {
    if (tokens.at(Kind::All)) {
        tokens.advance();
        return field_selection::All{};
    }
    field_selection::List list;
    while (const token::Token* current = tokens.current()) {
        if (std::any_of(ends.begin(), ends.end(), [&](Kind end) { return current->is(end); })) {
            break;
        }
        if (!current->is(Kind::Text)) {
            return std::unexpected(ParseError::expecting("VALUE", "a field or ALL", tokens.position()));
        }
        list.names.push_back(current->string());
        tokens.advance();
    }
    if (list.names.empty()) {
        return std::unexpected(ParseError(error::Kind::ExpectedName));
    }
    return list;
}

Parsed<FuzzyAlgorithm> algorithm(TokenStream& tokens) {
    if (tokens.at(Kind::LevDistance)) {
        tokens.advance();
        TRY(CommandParser::expect(tokens, token::Token(Kind::Distance)));
        auto distance = TRY(CommandParser::expect_number(tokens));
        // The uncut number is tested: 0.5 is refused instead of turning into distance 0, 2.7
        // passes and is stored as 2, and NaN fails the comparison.
        if (!(distance >= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidDistance));
        }
        return fuzzy_algorithm::Levenshtein{count(distance)};
    }
    if (tokens.at(Kind::Dice)) {
        tokens.advance();
        TRY(CommandParser::expect(tokens, token::Token(Kind::Percent)));
        auto percent = TRY(CommandParser::expect_number(tokens));
        // PERCENT takes a fraction, so 0.8 passes and 80 is refused.
        if (!(percent >= 0 && percent <= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidPercentage));
        }
        TRY(CommandParser::expect(tokens, token::Token(Kind::NGram)));
        auto ngram = TRY(CommandParser::expect_number(tokens));
        if (!(ngram >= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidNGram));
        }
        return fuzzy_algorithm::Dice{percent, count(ngram)};
    }
    return std::unexpected(ParseError::message(no_algorithm));
}

} // namespace

Parsed<FuzzyJoinCommand> FuzzyJoinCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::FuzzyJoin)));
    FuzzyJoinCommand command;
    auto measure = TRY(algorithm(tokens));
    command.algorithm = measure;
    // Each keyword is paired with the member it fills; both are required, PKEY before SKEY.
    for (auto [keyword, key] : {std::pair{Kind::PKey, &command.pkey}, std::pair{Kind::SKey, &command.skey}}) {
        TRY(expect(tokens, token::Token(keyword)));
        auto name = TRY(expect_text(tokens));
        *key = std::move(name);
    }
    auto fields = TRY(parse_fields(tokens));
    command.fields = std::move(fields);
    auto with = TRY(parse_with(tokens));
    command.with = std::move(with);
    auto condition = TRY(parse_if(tokens));
    // Scope operations are stored in the order they are read: IF here, WHILE and the record limit
    // only after TO.
    if (condition) {
        command.scope.operations.emplace_back(operation::If{std::move(*condition)});
    }
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.open = true;
    }
    if (tokens.at(Kind::FirstMatch)) {
        tokens.advance();
        command.first_match = true;
    }
    auto to = TRY(parse_to(tokens));
    command.to = std::move(to);
    auto scope_while = TRY(parse_while(tokens));
    if (scope_while) {
        command.scope.operations.emplace_back(operation::While{std::move(*scope_while)});
    }
    auto limit = TRY(parse_first_next(tokens));
    if (limit.first) {
        command.scope.operations.emplace_back(operation::First{*limit.first});
    }
    if (limit.second) {
        command.scope.operations.emplace_back(operation::Next{*limit.second});
    }
    if (tokens.at(Kind::Append)) {
        tokens.advance();
        command.append = true;
    }
    return command;
}

Parsed<FieldSelection> FuzzyJoinCommandParser::parse_fields(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Fields)));
    // These are the keywords that may follow the list. A new optional clause between FIELDS and TO
    // has to be added here and in parse_with, or its keyword is refused as a field name.
    return selection(tokens, {Kind::With, Kind::Open, Kind::If, Kind::To, Kind::FirstMatch});
}

Parsed<std::optional<FieldSelection>> FuzzyJoinCommandParser::parse_with(TokenStream& tokens) {
    if (!tokens.at(Kind::With)) {
        return std::optional<FieldSelection>{};
    }
    tokens.advance();
    // WITH is no stop here, so a second WITH is an error inside the list.
    auto chosen = TRY(selection(tokens, {Kind::Open, Kind::If, Kind::To, Kind::FirstMatch}));
    return std::optional<FieldSelection>(std::move(chosen));
}

Parsed<std::string> FuzzyJoinCommandParser::parse_to(TokenStream& tokens) {
    return parse_table_target(tokens);
}

} // namespace analytics::commands
