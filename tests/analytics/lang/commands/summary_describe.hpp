/*
 * Turns a parsed summary command into one line of text that a table test can compare with an
 * expected string. describe_command visits the command's variant and hands the record it holds to
 * the matching describe overload, which gathers parts in a local Fields and returns the joined
 * text. Helpers for destinations, subtotals and scope operations are shared between commands. The
 * order of the calls in an overload is the order of the text, so moving a call changes the
 * expected string of every row that shows both parts.
 */
#pragma once

// Compact text forms of the summary commands' parsed records: the fields that differ from their
// defaults, in declaration order, so that a table row states a whole parse in one line.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "analytics/lang/commands/types.hpp"
#include "analytics/lang/render.hpp"

namespace analytics::testing {

// Joins parts with single spaces. An absent optional or a false flag adds nothing, not even a
// space.
class Fields {
  public:
    void add(const std::string& part) { out_ += (out_.empty() ? "" : " ") + part; }
    void flag(bool set, const char* name) {
        if (set) {
            add(name);
        }
    }
    // Tests whether a value is present, not whether it is zero: MINIMUM 0 still reads "minimum=0".
    // T needs a stream operator, which also decides the form, as in "cutoff=2024-01-31".
    template <class T> void opt(const char* name, const std::optional<T>& value) {
        if (value) {
            std::ostringstream s;
            s << *value;
            add(std::string(name) + "=" + s.str());
        }
    }
    // Expressions go through render, which shows how they were grouped: IF Amount > 0 reads
    // "if=(Amount > 0)".
    void expr(const char* name, const std::optional<dsl::Expr>& value) {
        if (value) {
            add(std::string(name) + "=" + render(*value));
        }
    }
    // The reference is valid only while this object lives; the describe overloads return by value,
    // so the text is copied before their local Fields is destroyed.
    const std::string& str() const { return out_; }

  private:
    std::string out_;
};

// Elements are parted by a comma without a space, and an empty vector gives "[]".
template <class T> std::string list(const std::vector<T>& values) {
    std::ostringstream s;
    s << "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        s << (i ? "," : "") << values[i];
    }
    s << "]";
    return s.str();
}

inline std::string describe(const commands::Destination& d) {
    namespace destination = commands::destination;
    if (std::holds_alternative<destination::Screen>(d)) {
        return "Screen";
    }
    if (auto* t = std::get_if<destination::Table>(&d)) {
        return "Table(" + t->name + ")";
    }
    if (auto* f = std::get_if<destination::File>(&d)) {
        return "File(" + f->path + ")";
    }
    // Whatever is none of the four tested alternatives reads "Graph", so a new kind of destination
    // needs its own branch above.
    return std::holds_alternative<destination::Print>(d) ? "Print" : "Graph";
}

// A selection that is neither All nor List adds nothing, which is how a command without the clause
// reads. SUMMARIZE uses this for OTHER as well, under another name.
inline void subtotal(Fields& f, const char* name, const commands::SubtotalSelection& s) {
    if (std::holds_alternative<commands::subtotal::All>(s)) {
        f.add(std::string(name) + "=ALL");
    } else if (auto* l = std::get_if<commands::subtotal::List>(&s)) {
        f.add(std::string(name) + "=" + list(l->names));
    }
}

inline void to(Fields& f, const std::optional<commands::Destination>& d) {
    if (d) {
        f.add("to=" + describe(*d));
    }
}

// Keeps the vector's order, which the separate first, next, if and while parts cannot show: IF a >
// 1 FIRST 3 gives "ops=[If (a > 1),First 3]".
inline void operations(Fields& f, const std::vector<commands::Operation>& ops) {
    namespace operation = commands::operation;
    if (ops.empty()) {
        return;
    }
    std::string out;
    for (const auto& op : ops) {
        out += out.empty() ? "" : ",";
        if (auto* first = std::get_if<operation::First>(&op)) {
            out += "First " + std::to_string(first->count);
        } else if (auto* next = std::get_if<operation::Next>(&op)) {
            out += "Next " + std::to_string(next->count);
        } else if (auto* i = std::get_if<operation::If>(&op)) {
            out += "If " + render(i->condition);
        } else {
            // std::get throws std::bad_variant_access for an alternative other than While, so a
            // new operation fails loudly here.
            out += "While " + render(std::get<operation::While>(op).condition);
        }
    }
    f.add("ops=[" + out + "]");
}

inline std::string describe(const commands::AgeCommand& c) {
    Fields f;
    f.add("field=" + c.field);
    f.opt("cutoff", c.cutoff);
    if (c.interval) {
        f.add("interval=" + list(*c.interval));
    }
    f.opt("key", c.key);
    subtotal(f, "subtotal", c.subtotal);
    operations(f, c.scope.operations);
    to(f, c.output.to);
    f.flag(c.output.append, "append");
    f.flag(c.statistics, "statistics");
    return f.str();
}

inline std::string describe(const commands::BenfordCommand& c) {
    Fields f;
    f.add("field=" + c.field);
    // Written even at its default, so a plain BENFORD reads "leading=1".
    f.add("leading=" + std::to_string(c.leading));
    f.flag(c.bounds, "bounds");
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    to(f, c.output.to);
    f.flag(c.output.append, "append");
    f.flag(c.output.open, "open");
    return f.str();
}

inline std::string describe(const commands::SummarizeCommand& c) {
    Fields f;
    f.add("keys=" + list(c.keys));
    subtotal(f, "subtotal", c.subtotal);
    subtotal(f, "other", c.other);
    to(f, c.output.to);
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    f.flag(c.output.local, "local");
    f.flag(c.presort, "presort");
    f.flag(c.output.append, "append");
    f.flag(c.output.open, "open");
    f.flag(c.statistics, "statistics");
    f.flag(c.modmedq, "modmedq");
    f.flag(c.stdev, "stdev");
    f.flag(c.cpercent, "cpercent");
    return f.str();
}

inline std::string describe(const commands::StatisticsCommand& c) {
    Fields f;
    // An unset list stands for all fields; it is not the same as an empty one, which would read
    // "[]".
    f.add("fields=" + (c.fields ? list(*c.fields) : std::string("ALL")));
    f.add("number=" + std::to_string(c.number));
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    to(f, c.output.to);
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    f.flag(c.std, "std");
    f.flag(c.modmedq, "modmedq");
    f.flag(c.null_count, "null_count");
    f.flag(c.distinct_count, "distinct_count");
    f.flag(c.variance, "variance");
    f.flag(c.output.append, "append");
    return f.str();
}

inline std::string describe(const commands::ClassifyCommand& c) {
    Fields f;
    f.add("subject=" + c.subject);
    f.opt("intervals", c.intervals);
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    to(f, c.output.to);
    f.opt("key", c.key);
    subtotal(f, "subtotal", c.subtotal);
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    f.flag(c.suppress, "suppress");
    f.flag(c.output.local, "local");
    f.flag(c.output.open, "open");
    f.flag(c.output.append, "append");
    f.flag(c.statistics, "statistics");
    return f.str();
}

inline std::string describe(const commands::StratifyCommand& c) {
    namespace spec = commands::interval_spec;
    Fields f;
    f.add("subject=" + c.subject);
    f.opt("minimum", c.minimum);
    f.opt("maximum", c.maximum);
    // Count and Free exclude each other, being alternatives of one variant; when neither is held,
    // no part is added.
    if (auto* count = std::get_if<spec::Count>(&c.intervals)) {
        f.add("intervals=" + std::to_string(count->count));
    } else if (auto* free = std::get_if<spec::Free>(&c.intervals)) {
        f.add("free=" + list(free->boundaries));
    }
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    to(f, c.output.to);
    f.opt("key", c.key);
    subtotal(f, "subtotal", c.subtotal);
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    f.flag(c.suppress, "suppress");
    f.flag(c.output.local, "local");
    f.flag(c.output.append, "append");
    f.flag(c.output.open, "open");
    f.flag(c.statistics, "statistics");
    return f.str();
}

inline std::string describe(const commands::CrossTabCommand& c) {
    Fields f;
    f.add("rows=" + list(c.rows));
    f.add("column=" + c.column);
    f.flag(c.count, "count");
    subtotal(f, "subtotal", c.subtotal);
    operations(f, c.scope.operations);
    // Unlike the helper used by the other commands, this spells out a missing destination as
    // "to=Screen".
    f.add("to=" + describe(c.output.to.value_or(commands::destination::Screen{})));
    f.flag(c.output.local, "local");
    f.flag(c.output.append, "append");
    f.flag(c.output.open, "open");
    return f.str();
}

// A missing field leaves the parentheses empty, as in "COUNT()"; a label follows as " AS label".
inline std::string describe(const commands::PivotValue& v) {
    std::string out(commands::function_word(v.function));
    out += "(" + v.field.value_or("") + ")";
    if (v.label) {
        out += " AS " + *v.label;
    }
    return out;
}

inline std::string describe(const commands::PivotCommand& c) {
    Fields f;
    f.add("rows=" + list(c.rows));
    if (!c.columns.empty()) {
        f.add("columns=" + list(c.columns));
    }
    std::vector<std::string> values;
    for (const auto& v : c.values) {
        values.push_back(describe(v));
    }
    f.add("values=" + list(values));
    // The record holds what is shown while the text names what was turned off, hence the negation.
    f.flag(!c.subtotals, "nosubtotals");
    f.flag(!c.grand_total, "nograndtotal");
    f.opt("first", c.scope.first());
    f.opt("next", c.scope.next());
    f.expr("if", c.scope.if_condition());
    f.expr("while", c.scope.while_condition());
    to(f, c.output.to);
    f.flag(c.output.append, "append");
    f.flag(c.output.open, "open");
    return f.str();
}

// Any other command reads "another command".
inline std::string describe_command(const commands::Command& command) {
    return std::visit(
        [](const auto& c) -> std::string {
            // Decided at compile time for each alternative. The overloads live in a different
            // namespace from the command types, so argument-dependent lookup does not find them: a
            // new overload must be declared above this function, or its command silently reads
            // "another command".
            if constexpr (requires { describe(c); }) {
                return describe(c);
            } else {
                return "another command";
            }
        },
        command.variant());
}

} // namespace analytics::testing
