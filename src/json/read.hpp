#pragma once
// Typed reading of JSON values into records, with the reader messages the interface sees:
// "invalid type: {}, expected {}", "invalid value: {}, expected {}", "missing field `{}`",
// "duplicate field `{}`", "unknown variant `{}`, expected {}" and "invalid length {}, expected {}".
//
// A type becomes readable by specialising `json::Reader<T>` with
//     static json::Read<T> read(const json::Value& v);
// A record is then a few lines:
//     template <> struct json::Reader<ColumnSpec> {
//         static json::Read<ColumnSpec> read(const json::Value& v) {
//             ColumnSpec c;
//             return json::record(v, "ColumnSpec", c, json::required("source", c.source),
//                                 json::required("name", c.name), json::required("kind", c.kind),
//                                 json::optional("format", c.format), json::optional("include", c.include));
//         }
//     };
// and an enumeration read by variant name:
//     template <> struct json::Reader<ColumnKind> : json::EnumReader<ColumnKind> {
//         static constexpr std::array<std::string_view, 8> names{"text", "integer", ...};
//     };
#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/document.hpp"

namespace json {

// A reader's answer: the value, or the reader's message (without the argument wrapping).
template <class T> using Read = std::expected<T, std::string>;

inline std::unexpected<std::string> refuse(std::string message) {
    return std::unexpected(std::move(message));
}

// How a value is named in messages: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe(const Json& value);
Read<void> invalid_type(const Json& value, std::string_view expected);
std::string invalid_type_text(const Json& value, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_one_of(std::span<const std::string_view> names);
// A floating-point number in the shortest form that reads back the same, "1.0" for whole values.
std::string float_text(double value);

template <class T> struct Reader;

template <class T> Read<T> read(const Value& value) { return Reader<T>::read(value); }

template <> struct Reader<std::string> {
    static Read<std::string> read(const Value& v);
};

template <> struct Reader<bool> {
    static Read<bool> read(const Value& v);
};

template <> struct Reader<double> {
    static Read<double> read(const Value& v);
};

// Any value, passed on unchanged.
template <> struct Reader<Json> {
    static Read<Json> read(const Value& v) { return v.json(); }
};

namespace detail {
Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name);
Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name);

template <class T> constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return "u16";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return "u64";
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
        return "i8";
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return "i16";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return "i32";
    } else {
        return "i64";
    }
}
} // namespace detail

template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
struct Reader<T> {
    static Read<T> read(const Value& v) {
        if constexpr (std::is_unsigned_v<T>) {
            auto r = TRY(detail::read_unsigned(v, std::numeric_limits<T>::max(), detail::integer_name<T>()));
            return static_cast<T>(r);
        } else {
            auto r = TRY(detail::read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                             detail::integer_name<T>()));
            return static_cast<T>(r);
        }
    }
};

// Null reads as none; anything else as the inner type.
template <class T> struct Reader<std::optional<T>> {
    static Read<std::optional<T>> read(const Value& v) {
        if (v.json().is_null()) {
            return std::optional<T>();
        }
        auto inner = TRY(Reader<T>::read(v));
        return std::optional<T>(std::move(inner));
    }
};

// The elements in order; the first element that does not read refuses the whole list.
template <class T> struct Reader<std::vector<T>> {
    static Read<std::vector<T>> read(const Value& v) {
        if (!v.json().is_array()) {
            return refuse(invalid_type_text(v.json(), "a sequence"));
        }
        std::vector<T> out;
        out.reserve(v.json().size());
        for (std::size_t i = 0; i < v.json().size(); ++i) {
            auto item = TRY(Reader<T>::read(v.element(i)));
            out.push_back(std::move(item));
        }
        return out;
    }
};

// A JSON object passed on unchanged.
struct Object {
    Json value;
};

template <> struct Reader<Object> {
    static Read<Object> read(const Value& v) {
        if (!v.json().is_object()) {
            return refuse(invalid_type_text(v.json(), "a map"));
        }
        return Object{v.json()};
    }
};

// Enumerations read by variant name: the plain string "date", or the one-key object {"date": null}.
// A specialisation derives from this and provides `static constexpr std::array<std::string_view, N>
// names`, in the order of the enumerators (0, 1, ...).
Read<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names);

template <class E> struct EnumReader {
    static Read<E> read(const Value& v) {
        auto index = TRY(read_variant(v, Reader<E>::names));
        return static_cast<E>(index);
    }
};

// The name of an enumerator, for writing it back.
template <class E> std::string_view variant_name(E value) {
    return Reader<E>::names[static_cast<std::size_t>(value)];
}

// Fields of a record. `required` must be present; `optional` keeps the target's current value
// (its default) when the key is missing; an optional target of type std::optional also reads null
// as none.
template <class T> struct Field {
    std::string_view key;
    T* target;
    bool required;
};

template <class T> Field<T> required(std::string_view key, T& target) { return Field<T>{key, &target, true}; }

template <class T> Field<T> optional(std::string_view key, T& target) {
    return Field<T>{key, &target, false};
}

namespace detail {
Read<void> duplicate_field(std::string_view key);
Read<void> missing_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);

template <class T> Read<void> read_into(const Field<T>& field, const Value& v) {
    auto value = TRY(Reader<T>::read(v));
    *field.target = std::move(value);
    return {};
}
} // namespace detail

// Reads a record from an object (fields by key, in the object's order; other keys ignored) or from
// an array (fields by position), as the derived readers of the interface's records do. On success
// answers `out` (which the fields point into).
template <class R, class... T>
Read<R> record(const Value& v, std::string_view type_name, R& out, const Field<T>&... fields) {
    constexpr std::size_t count = sizeof...(T);
    const Json& j = v.json();
    Read<void> status;
    if (j.is_object()) {
        std::array<bool, count> seen{};
        for (auto it = j.begin(); it != j.end() && status; ++it) {
            std::size_t index = 0;
            auto visit = [&](const auto& field) {
                const std::size_t i = index++;
                if (!status || field.key != it.key()) {
                    return;
                }
                if (seen[i] || v.repeated(field.key)) {
                    status = detail::duplicate_field(field.key);
                    return;
                }
                seen[i] = true;
                status = detail::read_into(field, Value(it.value(), v.document()));
            };
            (visit(fields), ...);
        }
        std::size_t index = 0;
        auto check = [&](const auto& field) {
            const std::size_t i = index++;
            if (status && field.required && !seen[i]) {
                status = detail::missing_field(field.key);
            }
        };
        (check(fields), ...);
    } else if (j.is_array()) {
        const std::string expecting = "struct " + std::string(type_name) + " with " + std::to_string(count) +
                                      (count == 1 ? " element" : " elements");
        std::size_t index = 0;
        auto visit = [&](const auto& field) {
            const std::size_t i = index++;
            if (!status) {
                return;
            }
            if (i < j.size()) {
                status = detail::read_into(field, v.element(i));
            } else if (field.required) {
                status = refuse(detail::invalid_length(i, expecting));
            }
        };
        (visit(fields), ...);
        if (status && j.size() > count) {
            status = refuse(detail::invalid_length(j.size(), "fewer elements in array"));
        }
    } else {
        status = invalid_type(j, "struct " + std::string(type_name));
    }
    TRY(std::move(status));
    return std::move(out);
}

} // namespace json
