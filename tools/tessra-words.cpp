// Prints the command language's words as the interface reads them: a TypeScript module with every
// spelling of the keyword table, the spellings that begin a command, and the words the expression
// reader gives a meaning of its own. The interface keeps the output as
// web/src/domain/language.generated.ts; a test checks that the kept file is what this prints.
//     tessra-words > web/src/domain/language.generated.ts
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lang/commands/dispatch.hpp"
#include "analytics/lang/commands/keywords.hpp"
#include "analytics/lang/dsl/token.hpp"

namespace {

namespace keywords = analytics::commands::keywords;
namespace dsl = analytics::dsl::token;

// A list as Prettier writes it when it does not fit on one line: one word a line.
void print_list(std::string_view comment, std::string_view name, const std::vector<std::string_view>& words) {
    std::cout << "\n/** " << comment << " */\nexport const " << name << ": readonly string[] = [\n";
    for (const auto word : words) {
        std::cout << "  \"" << word << "\",\n";
    }
    std::cout << "];\n";
}

} // namespace

int main() {
    std::vector<std::string_view> spellings;
    std::vector<std::string_view> commands;
    for (const auto& spelling : keywords::keyword_spellings()) {
        spellings.push_back(spelling.word);
        if (analytics::commands::starts_command(spelling.kind)) {
            commands.push_back(spelling.word);
        }
    }
    std::vector<std::string_view> expression;
    for (const auto& op : dsl::word_operators) {
        expression.push_back(op.word);
    }
    for (const auto word : dsl::truth_words) {
        expression.push_back(word);
    }

    std::cout
        << "// The command language's words, printed from the back end's keyword table by the tessra-words\n"
           "// tool. Do not edit: after a change of the table, run build/tessra-words > this file.\n";
    print_list("Every word the command reader takes as a keyword, in any letter case, in the table's order.",
               "KEYWORDS", spellings);
    print_list("The keywords that begin a command.", "COMMAND_WORDS", commands);
    print_list("The words the expression reader takes as operators or truth values.", "EXPRESSION_WORDS",
               expression);
    return 0;
}
