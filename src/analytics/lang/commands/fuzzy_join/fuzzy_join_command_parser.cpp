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
    if (!(value > 0)) {
        return 0;
    }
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
            return std::unexpected(ParseError(error::Kind::UnexpectedToken));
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
        if (auto keyword = CommandParser::expect(tokens, token::Token(Kind::Distance)); !keyword) {
            return forward_error(std::move(keyword));
        }
        auto distance = CommandParser::expect_number(tokens);
        if (!distance) {
            return forward_error(std::move(distance));
        }
        if (!(*distance >= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidDistance));
        }
        return fuzzy_algorithm::Levenshtein{count(*distance)};
    }
    if (tokens.at(Kind::Dice)) {
        tokens.advance();
        if (auto keyword = CommandParser::expect(tokens, token::Token(Kind::Percent)); !keyword) {
            return forward_error(std::move(keyword));
        }
        auto percent = CommandParser::expect_number(tokens);
        if (!percent) {
            return forward_error(std::move(percent));
        }
        if (!(*percent >= 0 && *percent <= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidPercentage));
        }
        if (auto keyword = CommandParser::expect(tokens, token::Token(Kind::NGram)); !keyword) {
            return forward_error(std::move(keyword));
        }
        auto ngram = CommandParser::expect_number(tokens);
        if (!ngram) {
            return forward_error(std::move(ngram));
        }
        if (!(*ngram >= 1)) {
            return std::unexpected(ParseError(error::Kind::InvalidNGram));
        }
        return fuzzy_algorithm::Dice{*percent, count(*ngram)};
    }
    return std::unexpected(ParseError::message(no_algorithm));
}

} // namespace

Parsed<FuzzyJoinCommand> FuzzyJoinCommandParser::parse_command(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::FuzzyJoin)); !keyword) {
        return forward_error(std::move(keyword));
    }
    FuzzyJoinCommand command;
    auto measure = algorithm(tokens);
    if (!measure) {
        return forward_error(std::move(measure));
    }
    command.algorithm = *measure;
    for (auto [keyword, key] : {std::pair{Kind::PKey, &command.pkey}, std::pair{Kind::SKey, &command.skey}}) {
        if (auto read = expect(tokens, token::Token(keyword)); !read) {
            return forward_error(std::move(read));
        }
        auto name = expect_text(tokens);
        if (!name) {
            return forward_error(std::move(name));
        }
        *key = std::move(*name);
    }
    auto fields = parse_fields(tokens);
    if (!fields) {
        return forward_error(std::move(fields));
    }
    command.fields = std::move(*fields);
    auto with = parse_with(tokens);
    if (!with) {
        return forward_error(std::move(with));
    }
    command.with = std::move(*with);
    auto condition = parse_if(tokens);
    if (!condition) {
        return forward_error(std::move(condition));
    }
    if (*condition) {
        command.scope.operations.emplace_back(operation::If{std::move(**condition)});
    }
    if (tokens.at(Kind::Open)) {
        tokens.advance();
        command.open = true;
    }
    if (tokens.at(Kind::FirstMatch)) {
        tokens.advance();
        command.first_match = true;
    }
    auto to = parse_to(tokens);
    if (!to) {
        return forward_error(std::move(to));
    }
    command.to = std::move(*to);
    auto scope_while = parse_while(tokens);
    if (!scope_while) {
        return forward_error(std::move(scope_while));
    }
    if (*scope_while) {
        command.scope.operations.emplace_back(operation::While{std::move(**scope_while)});
    }
    auto limit = parse_first_next(tokens);
    if (!limit) {
        return forward_error(std::move(limit));
    }
    if (limit->first) {
        command.scope.operations.emplace_back(operation::First{*limit->first});
    }
    if (limit->second) {
        command.scope.operations.emplace_back(operation::Next{*limit->second});
    }
    if (tokens.at(Kind::Append)) {
        tokens.advance();
        command.append = true;
    }
    return command;
}

Parsed<FieldSelection> FuzzyJoinCommandParser::parse_fields(TokenStream& tokens) {
    if (auto keyword = expect(tokens, token::Token(Kind::Fields)); !keyword) {
        return forward_error(std::move(keyword));
    }
    return selection(tokens, {Kind::With, Kind::Open, Kind::If, Kind::To, Kind::FirstMatch});
}

Parsed<std::optional<FieldSelection>> FuzzyJoinCommandParser::parse_with(TokenStream& tokens) {
    if (!tokens.at(Kind::With)) {
        return std::optional<FieldSelection>{};
    }
    tokens.advance();
    auto chosen = selection(tokens, {Kind::Open, Kind::If, Kind::To, Kind::FirstMatch});
    if (!chosen) {
        return forward_error(std::move(chosen));
    }
    return std::optional<FieldSelection>(std::move(*chosen));
}

Parsed<std::string> FuzzyJoinCommandParser::parse_to(TokenStream& tokens) {
    return parse_table_target(tokens);
}

} // namespace analytics::commands
