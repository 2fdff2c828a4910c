#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/token_stream.hpp"
#include "analytics/lang/render.hpp"

// The refusals a user reads when a command is written wrong: what was expected, in words, wherever a
// token stands in the wrong place, and what is missing when the command ends before something it
// needs.
namespace {

namespace fs = std::filesystem;
using analytics::commands::parse;
using analytics::commands::TokenStream;
using analytics::testing::printable;

// The command texts of the case files' run records, which all are valid statements of the language.
std::vector<std::string> case_commands() {
    const fs::path dir = fs::path(TESSRA_FIXTURES).parent_path() / "analytics" / "cases";
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".test") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::optional<std::string> command;
        while (std::getline(in, line)) {
            if (command) {
                if (line == "----" || line.empty()) {
                    out.push_back(*command);
                    command.reset();
                } else {
                    *command += (command->empty() ? "" : "\n") + line;
                }
            } else if (line == "run" || line.starts_with("run ")) {
                command = std::string();
            }
        }
    }
    return out;
}

// Every statement with one token deleted, one token written twice, or two neighbours swapped.
std::vector<std::string> mutations(const std::string& text) {
    auto tokens = TokenStream::from_source(text);
    if (!tokens) {
        return {};
    }
    const auto& spans = tokens->spans();
    // Long lists (hundreds of texts to REMOVE) add time, not kinds of refusal.
    if (spans.size() > 40) {
        return {};
    }
    auto piece = [&](std::size_t i) { return text.substr(spans[i].start, spans[i].end - spans[i].start); };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string before = text.substr(0, spans[i].start);
        const std::string after = text.substr(spans[i].end);
        out.push_back(before + after);
        out.push_back(before + piece(i) + " " + piece(i) + after);
        if (i + 1 < spans.size()) {
            out.push_back(before + piece(i + 1) +
                          text.substr(spans[i].end, spans[i + 1].start - spans[i].end) + piece(i) +
                          text.substr(spans[i + 1].end));
        }
    }
    return out;
}

TEST(Refusals, OfMutatedCommandsAlwaysSayWhatWasExpected) {
    const std::regex positioned("^Unexpected `(.*)` at token #([0-9]+), #(.*) $");
    std::size_t valid = 0;
    std::size_t refused = 0;
    // With TESSRA_SHOW_REFUSALS set, every refusal text is listed with how often it came and one
    // command that gave it.
    std::map<std::string, std::pair<std::size_t, std::string>> forms;
    for (const auto& text : case_commands()) {
        if (!parse(text)) {
            continue;
        }
        ++valid;
        for (const auto& mutated : mutations(text)) {
            auto command = parse(mutated);
            if (command) {
                continue;
            }
            ++refused;
            const std::string& message = command.error().message;
            auto& form = forms[message];
            if (form.first++ == 0) {
                form.second = mutated;
            }
            std::smatch match;
            if (std::regex_match(message, match, positioned)) {
                EXPECT_NE(match[3].str().find_first_not_of(' '), std::string::npos)
                    << printable(mutated) << " -> " << message;
                EXPECT_NE(match[3].str(), "unexpected token") << printable(mutated) << " -> " << message;
            }
            EXPECT_NE(message, "unexpected token") << printable(mutated);
        }
    }
    if (std::getenv("TESSRA_SHOW_REFUSALS") != nullptr) {
        for (const auto& [message, form] : forms) {
            std::cout << form.first << "\t" << message << "\t"
                      << std::regex_replace(form.second, std::regex("\n"), "\\n") << "\n";
        }
    }
    // The case files hold hundreds of statements; a reader that found none would prove nothing.
    EXPECT_GT(valid, 300U);
    EXPECT_GT(refused, 1000U);
}

} // namespace
