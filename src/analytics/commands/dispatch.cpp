/*
 * Picks the parser for a statement by its first token and wraps the payload it returns as a
 * Command. Both parse and script_parts go through parse_next, which reads one command: parse
 * demands that nothing follows it, while script_parts repeats it until the tokens run out. These
 * two also place a parse error in the text by the cursor, so the stream must not move between a
 * failure and the call to placed.
 */
#include "analytics/commands/dispatch.hpp"

#include <algorithm>
#include <array>

#include "analytics/commands/keywords.hpp"

namespace analytics::commands {
namespace {

using error::CommandError;
using error::ErrorResponse;
using token::Kind;

using ParseFn = std::expected<Command, CommandError> (*)(TokenStream &);

// Gives parsers with different payload types one signature, so that they fit in the table as plain
// function pointers.
template <class Parser> std::expected<Command, CommandError> parse_with(TokenStream &tokens) {
    auto payload = Parser::parse_command(tokens);
    if (!payload) {
        return std::unexpected(std::move(payload.error()));
    }
    return Command(std::move(*payload));
}

// The table below takes its size from the number of Command alternatives. One row too many fails
// to compile, but a missing row compiles and leaves an entry with a null parse pointer, so each
// new alternative needs its row.
struct Entry {
    Kind keyword;
    ParseFn parse;
};

// The first token of a statement picks its parser; the order is that of the Command alternatives.
constexpr std::array<Entry, std::variant_size_v<CommandVariant>> parsers = {{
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

// The result points into the constexpr table and stays valid for the whole run; null means that no
// command starts with this kind.
const Entry *parser_for(Kind kind) {
    auto found =
        std::find_if(parsers.begin(), parsers.end(), [&](const Entry &e) { return e.keyword == kind; });
    return found == parsers.end() ? nullptr : &*found;
}

std::expected<Command, CommandError> dispatch(TokenStream &tokens) {
    const token::Token *first = tokens.current();
    if (!first) {
        return std::unexpected(CommandError::unexpected(
            "EOF", "Unexpected end of input \u2014 expected a command.", tokens.position()));
    }
    // The keyword is not consumed here, so the parser finds it still under the cursor.
    if (const Entry *entry = parser_for(first->kind())) {
        return entry->parse(tokens);
    }
    const std::string name = first->debug();
    const auto unhinted = keywords::unhinted_non_commands();
    // These kinds are reported with an empty hint; any other token gets the sentence below that
    // names it.
    if (std::find(unhinted.begin(), unhinted.end(), first->kind()) != unhinted.end()) {
        return std::unexpected(CommandError::unexpected(name, "", tokens.position()));
    }
    return std::unexpected(CommandError::unexpected(
        name, "Unexpected `" + name + "` \u2014 not a recognized command.", tokens.position()));
}

// A parse error placed in the text: an engine error keeps its own place, any other is placed on
// the token under the cursor.
analytics::error::CommandError placed(const TokenStream &tokens, ErrorResponse response) {
    if (response.engine) {
        return std::move(*response.engine);
    }
    return tokens.engine_error(std::move(response.message));
}

} // namespace

// Reads the same table as dispatch, so the two can't disagree on what begins a command.
bool starts_command(Kind kind) { return parser_for(kind) != nullptr; }

std::expected<Command, ErrorResponse> parse_next(TokenStream &tokens) {
    auto command = dispatch(tokens);
    if (!command) {
        return std::unexpected(ErrorResponse::from(std::move(command.error())));
    }
    return std::move(*command);
}

std::expected<Command, analytics::error::CommandError> parse(std::string_view text) {
    auto tokens = TokenStream::from_source(text);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    auto command = parse_next(*tokens);
    if (!command) {
        return std::unexpected(placed(*tokens, std::move(command.error())));
    }
    // A second command counts as trailing too, so a script has to be split by script_parts before
    // its pieces come here.
    if (!tokens->at_end()) {
        return std::unexpected(tokens->engine_error("Unexpected trailing token"));
    }
    return std::move(*command);
}

// Returns one slice of the text per command, parsing each only to learn where it ends. The slices
// are views into the caller's text, which has to outlive them. Text without tokens gives an empty
// list, and the first command that fails to parse fails the whole call.
std::expected<std::vector<std::string_view>, analytics::error::CommandError>
script_parts(std::string_view text) {
    auto tokens = TokenStream::from_source(text);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    std::vector<std::string_view> parts;
    const auto &spans = tokens->spans();
    while (!tokens->at_end()) {
        const std::size_t first = tokens->position();
        if (auto command = parse_next(*tokens); !command) {
            return std::unexpected(placed(*tokens, std::move(command.error())));
        }
        // A parser that succeeded without consuming anything would otherwise keep this loop
        // running forever, and last would fall before first.
        if (tokens->position() <= first) {
            return std::unexpected(tokens->engine_error("Command parser made no progress"));
        }
        // The cursor now stands one past the command: if it went from token 3 to token 7, last is
        // 6 and the slice runs from the start of token 3 to the end of token 6.
        const std::size_t last = tokens->position() - 1;
        const std::size_t start = spans[first].start;
        const std::size_t end = last < spans.size() ? spans[last].end : text.size();
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

} // namespace analytics::commands
