/*
 * Turns source text into commands by choosing a parser from the first token of each statement. The
 * parse function takes a text holding exactly one command, while parse_script splits a text into
 * several statements and keeps the source of each. Both go through parse_next, which calls
 * dispatch and converts its errors; placed then gives an error a position in the text. That
 * position can come from the cursor, so the cursor must not move between a failed parse and the
 * call to placed.
 */
#include "analytics/lang/commands/dispatch.hpp"

#include <algorithm>
#include <array>

#include "analytics/lang/commands/age/age_command_parser.hpp"
#include "analytics/lang/commands/append/append_command_parser.hpp"
#include "analytics/lang/commands/benford/benford_command_parser.hpp"
#include "analytics/lang/commands/calculate/calculate_command_parser.hpp"
#include "analytics/lang/commands/classify/classify_command_parser.hpp"
#include "analytics/lang/commands/clean/clean_command_parser.hpp"
#include "analytics/lang/commands/cluster/cluster_command_parser.hpp"
#include "analytics/lang/commands/compute_interest/compute_interest_command_parser.hpp"
#include "analytics/lang/commands/count/count_command_parser.hpp"
#include "analytics/lang/commands/cross_tab/cross_tab_command_parser.hpp"
#include "analytics/lang/commands/define_field/define_field_command_parser.hpp"
#include "analytics/lang/commands/display/display_command_parser.hpp"
#include "analytics/lang/commands/duplicates/duplicates_command_parser.hpp"
#include "analytics/lang/commands/extract/extract_command_parser.hpp"
#include "analytics/lang/commands/first_use/first_use_command_parser.hpp"
#include "analytics/lang/commands/fuzzy_dup/fuzzy_dup_command_parser.hpp"
#include "analytics/lang/commands/fuzzy_join/fuzzy_join_command_parser.hpp"
#include "analytics/lang/commands/gaps/gaps_command_parser.hpp"
#include "analytics/lang/commands/join/join_command_parser.hpp"
#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/commands/locate/locate_command_parser.hpp"
#include "analytics/lang/commands/merge/merge_command_parser.hpp"
#include "analytics/lang/commands/open/open_command_parser.hpp"
#include "analytics/lang/commands/pivot/pivot_command_parser.hpp"
#include "analytics/lang/commands/sample/sample_command_parser.hpp"
#include "analytics/lang/commands/sequence/sequence_command_parser.hpp"
#include "analytics/lang/commands/sort/sort_command_parser.hpp"
#include "analytics/lang/commands/statistics/statistics_command_parser.hpp"
#include "analytics/lang/commands/stratify/stratify_command_parser.hpp"
#include "analytics/lang/commands/summarize/summarize_command_parser.hpp"
#include "analytics/lang/commands/total/total_command_parser.hpp"
#include "analytics/lang/commands/transpose/transpose_command_parser.hpp"
#include "analytics/lang/commands/verify/verify_command_parser.hpp"

namespace analytics::commands {
namespace {

using error::ErrorResponse;
using error::ParseError;
using token::Kind;

using ParseFn = std::expected<Command, ParseError> (*)(TokenStream&);

// Gives the parsers, whose results differ in type, one common signature so that their addresses
// fit in a single table. The payload's type decides which alternative the Command holds.
template <class Parser> std::expected<Command, ParseError> parse_with(TokenStream& tokens) {
    auto payload = TRY(Parser::parse_command(tokens));
    return Command(std::move(payload));
}

// The table below states its size, which has to follow the number of rows: too many rows do not
// compile, and a missing one would leave a value-initialised entry with a null parse pointer.
// Keywords should stay unique, because the search stops at the first match.
struct Entry {
    Kind keyword;
    ParseFn parse;
};

// The first token of a statement picks its parser.
constexpr std::array<Entry, 32> parsers = {{
    {Kind::Cluster, &parse_with<ClusterCommandParser>},
    {Kind::Benford, &parse_with<BenfordCommandParser>},
    {Kind::Total, &parse_with<TotalCommandParser>},
    {Kind::Duplicates, &parse_with<DuplicatesCommandParser>},
    {Kind::Gaps, &parse_with<GapsCommandParser>},
    {Kind::Extract, &parse_with<ExtractCommandParser>},
    {Kind::Age, &parse_with<AgeCommandParser>},
    {Kind::Append, &parse_with<AppendCommandParser>},
    {Kind::Verify, &parse_with<VerifyCommandParser>},
    {Kind::CrossTab, &parse_with<CrossTabCommandParser>},
    {Kind::FuzzyDup, &parse_with<FuzzyDupCommandParser>},
    {Kind::Merge, &parse_with<MergeCommandParser>},
    {Kind::Statistics, &parse_with<StatisticsCommandParser>},
    {Kind::Compute, &parse_with<ComputeCommandParser>},
    {Kind::Calculate, &parse_with<CalculateCommandParser>},
    {Kind::Define, &parse_with<DefineFieldCommandParser>},
    {Kind::Locate, &parse_with<LocateCommandParser>},
    {Kind::Count, &parse_with<CountCommandParser>},
    {Kind::Classify, &parse_with<ClassifyCommandParser>},
    {Kind::Join, &parse_with<JoinCommandParser>},
    {Kind::Stratify, &parse_with<StratifyCommandParser>},
    {Kind::Summarize, &parse_with<SummarizeCommandParser>},
    {Kind::Sequence, &parse_with<SequenceCommandParser>},
    {Kind::FuzzyJoin, &parse_with<FuzzyJoinCommandParser>},
    {Kind::Sample, &parse_with<SampleCommandParser>},
    {Kind::Open, &parse_with<OpenCommandParser>},
    {Kind::Display, &parse_with<DisplayCommandParser>},
    {Kind::Sort, &parse_with<SortCommandParser>},
    {Kind::Transpose, &parse_with<TransposeCommandParser>},
    {Kind::Pivot, &parse_with<PivotCommandParser>},
    {Kind::Clean, &parse_with<CleanCommandParser>},
    {Kind::FirstUse, &parse_with<FirstUseCommandParser>},
}};

// The result points into the constant table and therefore stays valid for the whole run; null
// means that the kind begins no command.
const Entry* parser_for(Kind kind) {
    auto found =
        std::find_if(parsers.begin(), parsers.end(), [&](const Entry& e) { return e.keyword == kind; });
    return found == parsers.end() ? nullptr : &*found;
}

// A refusal that names what it expected, raised where the command's tokens had run out: something
// required was left out rather than written wrong.
bool ended_early(const TokenStream& tokens, const ParseError& error) {
    return error.kind() == error::Kind::Unexpected && !error.expected().empty() &&
           error.position() >= tokens.size();
}

// "FUZZYDUP needs TO and a table name"; after a keyword, the keyword says where ("FUZZYDUP needs a
// number after LEVDISTANCE").
std::string missing(const TokenStream& tokens, std::size_t start, const ParseError& error) {
    // The list cannot be empty here, since dispatch has already seen the token at `start`; that
    // makes the subtraction below sound.
    const auto& all = tokens.tokens();
    std::string out = std::string(keywords::word(all[start].kind())) + " needs " + error.expected();
    const std::size_t last = all.size() - 1;
    // When the command word is the last token, `last` equals `start` and the ending is left off,
    // which avoids "X needs Y after X". It is also left off when the last token has no keyword
    // text.
    if (const std::string_view word = keywords::word(all[last].kind()); last > start && !word.empty()) {
        out += " after " + std::string(word);
    }
    return out;
}

std::expected<Command, ParseError> dispatch(TokenStream& tokens) {
    const token::Token* first = tokens.current();
    if (!first) {
        return std::unexpected(ParseError::unexpected(
            "EOF", "Unexpected end of input \u2014 expected a command.", tokens.position()));
    }
    if (const Entry* entry = parser_for(first->kind())) {
        // Taken before the parser moves the cursor, because the message for a command that ended
        // early has to name its first word.
        const std::size_t start = tokens.position();
        auto command = entry->parse(tokens);
        // Errors raised before the tokens ran out pass through unchanged, with the kind and
        // position the parser gave them.
        if (!command && ended_early(tokens, command.error())) {
            return std::unexpected(ParseError::message(missing(tokens, start, command.error())));
        }
        return command;
    }
    const std::string name = first->debug();
    const auto unhinted = keywords::unhinted_non_commands();
    if (std::find(unhinted.begin(), unhinted.end(), first->kind()) != unhinted.end()) {
        // A clause keyword where a command should begin: say what begins one.
        return std::unexpected(
            ParseError::expecting(name, "a command such as COUNT, EXTRACT or SUMMARIZE", tokens.position()));
    }
    return std::unexpected(ParseError::unexpected(
        name, "Unexpected `" + name + "` \u2014 not a recognized command.", tokens.position()));
}

// A parse error placed in the text: an engine error keeps its own place, any other is placed on
// the token under the cursor.
analytics::error::CommandError placed(const TokenStream& tokens, ErrorResponse response) {
    if (response.engine) {
        return std::move(*response.engine);
    }
    return tokens.engine_error(std::move(response.message));
}

} // namespace

// Answers from the same table dispatch uses, so a command added there is recognised here without
// another change.
bool starts_command(Kind kind) { return parser_for(kind) != nullptr; }

// Reads one statement and leaves the cursor behind it. Leftover tokens are not an error at this
// level; parse refuses them, and parse_script takes them as the start of the next statement.
std::expected<Command, ErrorResponse> parse_next(TokenStream& tokens) {
    auto command = dispatch(tokens);
    if (!command) {
        return std::unexpected(ErrorResponse::from(std::move(command.error())));
    }
    return std::move(*command);
}

std::expected<Command, analytics::error::CommandError> parse(std::string_view text) {
    auto tokens = TRY(TokenStream::from_source(text));
    auto command = parse_next(tokens);
    if (!command) {
        return std::unexpected(placed(tokens, std::move(command.error())));
    }
    // A command parser may stop at a token it does not know and still succeed, so success alone
    // does not mean that the text was used up. In COUNT 5 the command ends before the 5, which is
    // refused here.
    if (!tokens.at_end()) {
        return std::unexpected(tokens.engine_error("Unexpected trailing token"));
    }
    return std::move(*command);
}

// Only a failure in the first statement is reported with its own message. Once that one has been
// read, a failure further on is reported as a trailing token behind it.
std::expected<std::vector<Statement>, analytics::error::CommandError> parse_script(std::string_view text) {
    auto tokens = TRY(TokenStream::from_source(text));
    auto first = parse_next(tokens);
    if (!first) {
        return std::unexpected(placed(tokens, std::move(first.error())));
    }
    std::vector<Statement> out;
    // A single statement keeps the text exactly as given, including blanks around it, and is not
    // read again. With several statements, each source runs from its first token to its last.
    if (tokens.at_end()) {
        out.push_back(Statement{std::string(text), std::move(*first)});
        return out;
    }
    const std::size_t after_first = tokens.position();
    // Rewinds first, so the error lands on the token right after the first statement, even if it
    // was the third or a later statement that failed.
    const auto trailing = [&] {
        tokens.set_position(after_first);
        return std::unexpected(tokens.engine_error("Unexpected trailing token"));
    };
    const auto& spans = tokens.spans();
    // The first statement was read with places counted from the start of the text; in a script
    // they count from its first token, so it is read again only when blanks come before it.
    std::size_t start = 0;
    if (spans.front().start != 0) {
        TokenStream own = tokens.tail(0);
        first = parse_next(own);
        if (!first) {
            return trailing();
        }
    }
    // With two blanks before COUNT as the first statement, the token spans 2 to 7 and
    // `after_first` is 1: the text is cut at 7, then its first 2 characters are dropped, leaving
    // "COUNT".
    out.push_back(
        Statement{std::string(text.substr(0, spans[after_first - 1].end).substr(spans.front().start)),
                  std::move(*first)});
    start = after_first;
    while (start < tokens.size()) {
        TokenStream own = tokens.tail(start);
        auto command = parse_next(own);
        // A statement that consumed nothing would put `last` one before `start`, and the loop
        // would come back to the same place forever.
        if (!command || own.position() == 0) {
            return trailing();
        }
        // The stream `own` counts from its own first token, so its position is added to `start`.
        // With `start` 1 and 3 tokens consumed, the statement covers tokens 1 to 3 and the next
        // begins at 4.
        const std::size_t last = start + own.position() - 1;
        out.push_back(
            Statement{std::string(text.substr(spans[start].start, spans[last].end - spans[start].start)),
                      std::move(*command)});
        start = last + 1;
    }
    return out;
}

} // namespace analytics::commands
