/*
 * Reads PIVOT up to the last token, gathering ROWS, COLUMNS, VALUES and ON in optionals so that a
 * part given twice can be told from one not given yet. Since the parts come in any order, they are
 * checked against one another only after the loop: ROWS and VALUES must be present, and a VALUES
 * entry without a field of its own takes the one from ON. Refusals made here are built by
 * engine_error from the token under the cursor, while errors from the shared parsers are passed on
 * through TRY.
 */
#include "analytics/lang/commands/pivot/pivot_command_parser.hpp"

#include <algorithm>
#include <array>

#include "analytics/lang/commands/analysis_syntax.hpp"
#include "analytics/lang/dsl/text.hpp"

namespace analytics::commands {

std::string_view function_word(PivotFunction function) {
    switch (function) {
    case PivotFunction::Sum:
        return "SUM";
    case PivotFunction::Count:
        return "COUNT";
    case PivotFunction::Avg:
        return "AVG";
    case PivotFunction::Min:
        return "MIN";
    case PivotFunction::Max:
        // Leaves the switch for the return below it, so the function ends in a return whatever
        // value it is given.
        break;
    }
    return "MAX";
}

namespace {

using token::Kind;

// Used both for an entry of the wrong shape and for an aggregate word that is not in the table.
constexpr std::string_view values_shape = "VALUES takes SUM, COUNT, AVG, MIN or MAX, e.g. SUM(Amount)";

struct Spelling {
    std::string_view word;
    PivotFunction function;
};

// The words are in upper case because values_entry upper-cases what was written before it
// compares. Long and short spellings share a function, so average(Amount) and AVG(Amount) both
// give Avg.
constexpr std::array<Spelling, 8> aggregate_words = {{
    {"SUM", PivotFunction::Sum},
    {"COUNT", PivotFunction::Count},
    {"AVG", PivotFunction::Avg},
    {"AVERAGE", PivotFunction::Avg},
    {"MIN", PivotFunction::Min},
    {"MINIMUM", PivotFunction::Min},
    {"MAX", PivotFunction::Max},
    {"MAXIMUM", PivotFunction::Max},
}};

// Tokens of these kinds go to the shared parse_clauses. A kind that is neither here nor in a
// branch of parse_command makes PIVOT fail.
constexpr std::array<Kind, 7> shared_clauses = {Kind::Open, Kind::If, Kind::While, Kind::First,
                                                Kind::Next, Kind::To, Kind::Append};

// The result is a view into the argument, so it must not outlive that text. Text of blanks alone
// gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character is known to exist here, so the second search finds one too. For " A +
    // B " the first is at 1 and the last at 5, which gives a length of 5 and "A + B".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One VALUES entry: an aggregate word alone (its field from ON) or an aggregate over one operand.
Parsed<PivotValue> values_entry(TokenStream& tokens) {
    // Kept from before the expression is parsed, so that the entry's own source text can be cut
    // out later.
    const std::size_t start = tokens.position();
    auto expr = TRY(tokens.parse_ast());
    std::string word;
    PivotValue value;
    // The general expression parser sees a lone SUM as a field name and SUM(Amount) as a call.
    // Both lead to the same word lookup below, but only the call supplies a field. A call with no
    // argument or with several is refused.
    if (const auto* field = std::get_if<dsl::expr::Field>(&expr.kind)) {
        word = field->name;
    } else if (const auto* call = std::get_if<dsl::expr::Call>(&expr.kind); call && call->args.size() == 1) {
        word = call->name;
        const auto& arg = call->args.front();
        if (const auto* name = std::get_if<dsl::expr::Field>(&arg.kind)) {
            value.field = name->name;
        } else if (const auto* str = std::get_if<dsl::expr::Str>(&arg.kind)) {
            value.field = str->text;
        } else {
            // An operand that is neither a name nor a string is kept as it was written, without
            // its outer parentheses. Searching for the last closing one keeps the inner pairs
            // whole: SUM((A + B) * 2) gives "(A + B) * 2".
            const std::string_view text = tokens.source_text(start, tokens.position());
            const auto open = text.find('(');
            const auto close = text.rfind(')');
            value.field = std::string(trim(text.substr(open + 1, close - open - 1)));
        }
    } else {
        return std::unexpected(PivotCommandParser::engine_error(tokens, std::string(values_shape)));
    }
    const std::string upper = dsl::text::ascii_upper(word);
    const auto spelling = std::find_if(aggregate_words.begin(), aggregate_words.end(),
                                       [&](const Spelling& s) { return s.word == upper; });
    if (spelling == aggregate_words.end()) {
        return std::unexpected(PivotCommandParser::engine_error(tokens, std::string(values_shape)));
    }
    value.function = spelling->function;
    if (tokens.at(Kind::As)) {
        tokens.advance();
        auto label = TRY(CommandParser::expect_text(tokens));
        value.label = std::move(label);
    }
    return value;
}

// The list holds at least one entry, since an entry is required before the first comma is looked
// for. A comma demands another entry, so a trailing one is not skipped.
Parsed<std::vector<PivotValue>> values_list(TokenStream& tokens) {
    std::vector<PivotValue> values;
    while (true) {
        auto entry = TRY(values_entry(tokens));
        values.push_back(std::move(entry));
        if (!tokens.at(Kind::Comma)) {
            return values;
        }
        tokens.advance();
    }
}

} // namespace

// At the end of the command there is no token to name, and the text is "None" instead of
// "Some(...)".
error::ParseError PivotCommandParser::engine_error(const TokenStream& tokens, std::string message) {
    const token::Token* current = tokens.current();
    return error::ParseError::unexpected(current ? "Some(" + current->debug() + ")" : "None",
                                         std::move(message), tokens.position());
}

Parsed<PivotCommand> PivotCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Pivot)));
    PivotCommand command;
    std::optional<std::vector<std::string>> rows;
    std::optional<std::vector<std::string>> columns;
    std::optional<std::vector<PivotValue>> values;
    std::optional<std::string> on;
    ParsedClauses clauses;
    while (const token::Token* current = tokens.current()) {
        const Kind kind = current->kind();
        if (kind == Kind::Rows || kind == Kind::Columns) {
            // One branch serves both lists. The reference picks the slot, and the slot is tested
            // before the names are read, so the refusal points at the second keyword.
            auto& list = kind == Kind::Rows ? rows : columns;
            if (list) {
                return std::unexpected(engine_error(
                    tokens, std::string(kind == Kind::Rows ? "ROWS" : "COLUMNS") + " is given twice"));
            }
            tokens.advance();
            auto names = TRY(analysis_support::names(tokens));
            list = std::move(names);
        } else if (kind == Kind::Values) {
            if (values) {
                return std::unexpected(engine_error(tokens, "VALUES is given twice"));
            }
            tokens.advance();
            auto list = TRY(values_list(tokens));
            values = std::move(list);
        } else if (kind == Kind::On) {
            if (on) {
                return std::unexpected(engine_error(tokens, "ON is given twice"));
            }
            tokens.advance();
            auto name = TRY(tokens.expression_name());
            on = std::move(name);
        } else if (kind == Kind::NoSubtotals) {
            // Setting the flag again changes nothing, so a repeated NOSUBTOTALS or NOGRANDTOTAL is
            // accepted.
            command.subtotals = false;
            tokens.advance();
        } else if (kind == Kind::NoGrandTotal) {
            command.grand_total = false;
            tokens.advance();
        } else if (std::find(shared_clauses.begin(), shared_clauses.end(), kind) != shared_clauses.end()) {
            TRY(parse_clauses(tokens, *current, clauses));
        } else {
            return std::unexpected(engine_error(
                tokens, "PIVOT expects ROWS, COLUMNS, VALUES, NOSUBTOTALS, NOGRANDTOTAL, IF, TO \u2026"));
        }
    }

    // The loop ends only when the tokens run out, so the refusals from here on are placed at the
    // end of the command.
    if (!rows || rows->empty()) {
        return std::unexpected(engine_error(tokens, "PIVOT needs ROWS and at least one field"));
    }
    if (!values) {
        return std::unexpected(engine_error(tokens, "PIVOT needs VALUES, e.g. VALUES SUM(Amount)"));
    }
    // With VALUES SUM, COUNT ON Amount both entries get the field Amount. Without ON, COUNT keeps
    // no field and counts records, while SUM is refused. An entry such as MIN(Price) keeps its own
    // field even when ON is given.
    for (auto& value : *values) {
        if (value.field || (value.function == PivotFunction::Count && !on)) {
            continue;
        }
        if (!on) {
            const std::string word(function_word(value.function));
            return std::unexpected(engine_error(tokens, "VALUES " + word + " needs a field: write " + word +
                                                            "(field) or add ON field"));
        }
        // Copied rather than moved, because several entries may need the same field.
        value.field = on;
    }

    command.rows = std::move(*rows);
    // COLUMNS is optional, and leaving it out gives an empty list.
    command.columns = columns.value_or(std::vector<std::string>{});
    command.values = std::move(*values);
    command.scope = std::move(clauses.scope);
    command.output = std::move(clauses.output);
    return command;
}

} // namespace analytics::commands
