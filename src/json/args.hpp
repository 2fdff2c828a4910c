#pragma once
// The argument object of one IPC command, read by key. A failure names the argument and the
// command: "invalid args `{}` for command `{}`: {}". Arguments are read in the order the command
// lists them, so the first bad one is the one reported.
//
//     auto read = args.read(json::arg<std::string>("workspace_id"), json::arg<std::string>("name"),
//                           json::opt<std::string>("parent_id"));
//     if (!read) return read.error();
//     auto& [workspace_id, name, parent_id] = *read;   // parent_id is std::optional<std::string>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "json/read.hpp"

namespace json {

// A required argument of type T.
template <class T> struct Arg {
    using type = T;
    std::string_view key;
};

// An optional argument: absent or null both mean none.
template <class T> struct Opt {
    using type = std::optional<T>;
    std::string_view key;
};

template <class T> Arg<T> arg(std::string_view key) { return Arg<T>{key}; }

template <class T> Opt<T> opt(std::string_view key) { return Opt<T>{key}; }

class Args {
  public:
    // `args` points into `doc`; an argument value that is no object holds no keys.
    Args(std::string command, std::shared_ptr<const Document> doc, const Json* args)
        : command_(std::move(command)), doc_(std::move(doc)), args_(args) {}
    // Parses the text. Malformed text holds no keys, and reading any argument from it fails with
    // the parser's message.
    static Args parse(std::string command, std::string_view args_json);
    // An argument object built in code (tests, the headless driver).
    static Args of(std::string command, Json args);

    const std::string& command() const { return command_; }
    const Json& json() const { return *args_; }

    template <class T> Result<T> get(const Arg<T>& a) const {
        if (malformed_) {
            return fail(wrap(a.key, *malformed_));
        }
        const auto value = member(a.key);
        if (!value) {
            return fail(wrap(a.key, text::format("command {} missing required key {}", command_, a.key)));
        }
        return convert(a.key, Reader<T>::read(*value));
    }

    template <class T> Result<std::optional<T>> get(const Opt<T>& a) const {
        if (malformed_) {
            return fail(wrap(a.key, *malformed_));
        }
        const auto value = member(a.key);
        if (!value || value->json().is_null()) {
            return std::optional<T>();
        }
        auto inner = TRY(convert(a.key, Reader<T>::read(*value)));
        return std::optional<T>(std::move(inner));
    }

    // Reads every listed argument in order; the first failure ends the reading.
    template <class... Specs> Result<std::tuple<typename Specs::type...>> read(const Specs&... specs) const {
        std::optional<Error> first;
        [[maybe_unused]] auto one = [&](const auto& spec) {
            using V = typename std::decay_t<decltype(spec)>::type;
            if (first) {
                return V{};
            }
            auto got = get(spec);
            if (!got) {
                first = got.error();
                return V{};
            }
            return std::move(*got);
        };
        // Braced initialisation evaluates left to right, so the arguments are read in order.
        std::tuple<typename Specs::type...> values{one(specs)...};
        if (first) {
            return std::unexpected(*first);
        }
        return values;
    }

  private:
    std::optional<Value> member(std::string_view key) const { return Value(*args_, *doc_).member(key); }
    std::string wrap(std::string_view key, std::string_view inner) const {
        return text::format("invalid args `{}` for command `{}`: {}", key, command_, inner);
    }
    template <class T> Result<T> convert(std::string_view key, Read<T> r) const {
        if (!r) {
            return fail(wrap(key, r.error()));
        }
        return std::move(*r);
    }

    std::string command_;
    std::shared_ptr<const Document> doc_;
    const Json* args_;
    std::optional<std::string> malformed_;
};

} // namespace json
