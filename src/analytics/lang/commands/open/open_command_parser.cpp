/*
 * Reads OPEN in one left-to-right pass into an OpenCommand: the table, a FORMAT directly after it,
 * then a loop over the remaining options. The loop stops without an error at the first token it
 * cannot take and leaves the cursor there for the caller. RELATION depends on INDEX, yet the two
 * may come in either order, so that check waits until the loop is over.
 */
#include "analytics/lang/commands/open/open_command_parser.hpp"

#include <cmath>

namespace analytics::commands {
namespace {

using error::ParseError;
using token::Kind;

// Below 0 gives 0, beyond the range the largest value, a fraction is cut off.
std::uint32_t whole32(double value) {
    // The negated comparison also catches NaN, which fails every comparison and so gives 0.
    if (!(value > 0)) {
        return 0;
    }
    // This has to come before the cast, because converting a double beyond the target's range is
    // undefined. So 2.9 gives 2, and 5000000000 gives 4294967295.
    if (value >= 4294967295.0) {
        return 4294967295U;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

Parsed<OpenCommand> OpenCommandParser::parse_command(TokenStream& tokens) {
    TRY(expect(tokens, token::Token(Kind::Open)));
    if (!tokens.at(Kind::Text) && !tokens.at(Kind::StringLiteral)) {
        return std::unexpected(ParseError::expecting("VALUE", "a table name", tokens.position()));
    }
    OpenCommand command;
    command.target = tokens.current()->string();
    tokens.advance();
    if (tokens.at(Kind::Format)) {
        tokens.advance();
        auto format = TRY(expect_text(tokens));
        command.format = std::move(format);
    }
    const auto read_text = [&tokens](std::optional<std::string>& slot) -> Parsed<void> {
        tokens.advance();
        auto value = TRY(expect_text(tokens));
        slot = std::move(value);
        return {};
    };
    const auto read_number = [&tokens](std::optional<std::uint32_t>& slot) -> Parsed<void> {
        tokens.advance();
        auto value = TRY(expect_number(tokens));
        slot = whole32(value);
        return {};
    };
    while (const token::Token* current = tokens.current()) {
        // Starts out as success, so the branches that only set a flag pass the TRY below without
        // assigning it.
        Parsed<void> read;
        if (current->is(Kind::Index) && !command.index) {
            read = read_text(command.index);
        } else if (current->is(Kind::Relation) && !command.relation) {
            read = read_text(command.relation);
        } else if (current->is(Kind::BufferLength) && !command.buffer_length) {
            read = read_number(command.buffer_length);
        } else if (current->is(Kind::Skip) && !command.skip) {
            read = read_number(command.skip);
        } else if (current->is(Kind::Dbase) && !command.dbase) {
            command.dbase = true;
            tokens.advance();
        } else if (current->is(Kind::CrLf) && !command.crlf) {
            command.crlf = true;
            tokens.advance();
        } else if ((current->is(Kind::Primary) || current->is(Kind::Secondary)) && !command.table_type) {
            // The kind is read from `current` before the cursor moves. PRIMARY and SECONDARY fill
            // one slot, so the second of them ends the loop.
            command.table_type = current->is(Kind::Primary) ? TableType::Primary : TableType::Secondary;
            tokens.advance();
        } else {
            break;
        }
        TRY(std::move(read));
    }
    if (command.relation && !command.index) {
        return std::unexpected(ParseError(error::Kind::InvalidRelation));
    }
    return command;
}

} // namespace analytics::commands
