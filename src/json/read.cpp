/*
 * Checks JSON values against the wanted type and words the refusals. Each reader tests the stored
 * kind first and converts only on a match, so no text is parsed into a number and no number into a
 * boolean. Refusals describe the offending value through describe, which relies on debug_quoted
 * for strings and float_text for floating-point numbers. The helpers in detail serve the integer
 * and record templates of the header, and read_variant serves its enumerations.
 */
#include "json/read.hpp"

#include <charconv>
#include <cstdio>

#include "base/text.hpp"

namespace json {

namespace {

// Quotes a string the way the messages show text: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        // With a signed char, bytes from 0x80 up would be negative and pass the c < 0x20 test
        // below; unsigned, the bytes of UTF-8 text are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace

// Needs a finite value, since the code below relies on the exponent that scientific form then has.
std::string float_text(double value) {
    // Shortest round-trip digits and exponent, then laid out as plain decimal where that stays short
    // and in exponent form otherwise.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // to_chars writes no terminating zero, so the end comes from res.ptr.
    std::string sci(buf, res.ptr);
    std::string out;
    // The sign goes out first, so the digit count and layout below deal with the magnitude alone.
    if (!sci.empty() && sci[0] == '-') {
        out.push_back('-');
        sci.erase(0, 1);
    }
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exp10 = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1; // the decimal point sits after kk digits
    // Whole numbers: 100 arrives as "1e+02", so length is 1 and kk is 3; two zeros are added,
    // giving "100.0". The ".0" keeps it distinct from an integer in messages.
    if (length <= kk && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        out += digits.substr(0, 1);
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Scalars are shown with their value, while arrays, objects and binary data are only named, so a
// message doesn't grow with their contents.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
        return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unit value";
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
    return text::format("invalid type: {}, expected {}", describe(value), expected);
}

Read<void> invalid_type(const Json& value, std::string_view expected) {
    return refuse(invalid_type_text(value, expected));
}

std::string expected_one_of(std::span<const std::string_view> names) {
    auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    // An empty list has to be handled here, before names[0] is touched.
    if (names.empty()) {
        return "there are no variants";
    }
    if (names.size() == 1) {
        return tick(names[0]);
    }
    if (names.size() == 2) {
        return tick(names[0]) + " or " + tick(names[1]);
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        out += tick(names[i]);
    }
    return out;
}

Read<std::string> Reader<std::string>::read(const Value& v) {
    if (!v.json().is_string()) {
        return refuse(invalid_type_text(v.json(), "a string"));
    }
    return v.json().get<std::string>();
}

Read<bool> Reader<bool>::read(const Value& v) {
    if (!v.json().is_boolean()) {
        return refuse(invalid_type_text(v.json(), "a boolean"));
    }
    return v.json().get<bool>();
}

Read<double> Reader<double>::read(const Value& v) {
    // Integers are accepted too and converted; those beyond 2^53 in magnitude may be rounded.
    if (!v.json().is_number()) {
        return refuse(invalid_type_text(v.json(), "f64"));
    }
    return v.json().get<double>();
}

namespace detail {

Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
    const Json& j = v.json();
    // Tested first because is_number_integer is also true for unsigned values. The parser stores
    // non-negative integers as unsigned; the signed branch below also covers non-negative values
    // built in code.
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        // The right kind but out of range is an invalid value, not an invalid type: 300 with a max
        // of 255 is refused here. A float such as 1.0 falls through to the type message.
        if (n > max) {
            return refuse(text::format("invalid value: {}, expected {}", describe(j), name));
        }
        return n;
    }
    if (j.is_number_integer()) {
        const auto n = j.get<std::int64_t>();
        // The sign is checked before the cast, which would turn -1 into the largest 64-bit value.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) {
            return refuse(text::format("invalid value: {}, expected {}", describe(j), name));
        }
        return static_cast<std::uint64_t>(n);
    }
    return refuse(invalid_type_text(j, name));
}

Read<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name) {
    const Json& j = v.json();
    if (j.is_number_unsigned()) {
        const auto n = j.get<std::uint64_t>();
        // Compared as unsigned before narrowing, so 2^63 is refused instead of turning negative.
        // max must not be negative, or this cast would make the limit huge.
        if (n > static_cast<std::uint64_t>(max)) {
            return refuse(text::format("invalid value: {}, expected {}", describe(j), name));
        }
        return static_cast<std::int64_t>(n);
    }
    if (j.is_number_integer()) {
        const auto n = j.get<std::int64_t>();
        if (n < min || n > max) {
            return refuse(text::format("invalid value: {}, expected {}", describe(j), name));
        }
        return n;
    }
    return refuse(invalid_type_text(j, name));
}

Read<void> duplicate_field(std::string_view key) { return refuse(text::format("duplicate field `{}`", key)); }

Read<void> missing_field(std::string_view key) { return refuse(text::format("missing field `{}`", key)); }

// Returns bare text that the record reader wraps in a refusal. An array of two for three required
// fields reports length 2, the position of the first absent one.
std::string invalid_length(std::size_t length, std::string_view expected) {
    return text::format("invalid length {}, expected {}", length, expected);
}

} // namespace detail

// The answer is a position in names, which EnumReader casts to the enumerator, so the list must
// keep the enumerators' order.
Read<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
    auto lookup = [&](const std::string& name) -> Read<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        return refuse(text::format("unknown variant `{}`, expected {}", name, expected_one_of(names)));
    };
    const Json& j = v.json();
    if (j.is_string()) {
        return lookup(j.get<std::string>());
    }
    if (j.is_object()) {
        // Also rules out an empty object, for which begin() below would have no entry to read.
        if (j.size() != 1) {
            return refuse("invalid value: map, expected map with a single key");
        }
        // The name is looked up before its value is examined, so an unknown variant is reported
        // even when it carries data.
        auto index = TRY(lookup(j.begin().key()));
        // A variant without data carries null, or nothing else.
        if (!j.begin().value().is_null()) {
            return refuse(invalid_type_text(j.begin().value(), "unit"));
        }
        return index;
    }
    return refuse(invalid_type_text(j, "string or map"));
}

} // namespace json
