#include "db/leading_digits.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace db {
namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

constexpr unsigned most_digits = 6;

constexpr std::array<std::uint64_t, 20> powers_u64 = [] {
    std::array<std::uint64_t, 20> out{};
    std::uint64_t value = 1;
    for (auto& slot : out) {
        slot = value;
        value *= 10;
    }
    return out;
}();

// 10^0 to 10^22, every one of them exact in a double.
constexpr std::array<double, 23> exact_powers = [] {
    std::array<double, 23> out{};
    double value = 1;
    for (auto& slot : out) {
        slot = value;
        value *= 10;
    }
    return out;
}();

unsigned digit_count(std::uint64_t units) {
    // The bit width times log10(2) is the count of digits or one less.
    const unsigned guess = (static_cast<unsigned>(std::bit_width(units)) * 1233) >> 12;
    return guess + (units >= powers_u64[guess] ? 1 : 0);
}

std::uint32_t leading_of(std::uint64_t units, unsigned digits) {
    const unsigned count = digit_count(units);
    return static_cast<std::uint32_t>(count >= digits ? units / powers_u64[count - digits]
                                                      : units * powers_u64[digits - count]);
}

// The digits of a value's text with 15 significant digits: exact, and slow next to the arithmetic
// below, so kept for the values outside its range.
std::uint32_t leading_of_text(double value, unsigned digits) {
    char text[32];
    // d.dddddddddddddde±x: the point is the second character.
    std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    std::uint32_t out = static_cast<std::uint32_t>(text[0] - '0');
    for (unsigned i = 1; i < digits; ++i) {
        out = out * 10 + static_cast<std::uint32_t>(text[i + 1] - '0');
    }
    return out;
}

// The value times 10^(14 - exponent) rounded to a whole number, ties to even; nothing when 10^(14 -
// exponent) is not exact in a double. The product or quotient is exact as a head plus a tail, and
// the head stays below 2^53 for the three exponents tried, so the fraction of the head and the sign
// of the tail decide the rounding exactly.
std::optional<double> scaled_to_15_digits(double value, int exponent) {
    const int shift = 14 - exponent;
    if (shift > 22 || shift < -22) {
        return std::nullopt;
    }
    double head = 0;
    double tail = 0;
    if (shift >= 0) {
        const double power = exact_powers[static_cast<std::size_t>(shift)];
        head = value * power;
        tail = std::fma(value, power, -head);
    } else {
        const double power = exact_powers[static_cast<std::size_t>(-shift)];
        head = value / power;
        // The remainder of a correctly rounded quotient is exact; its sign is the tail's.
        tail = std::fma(-head, power, value);
    }
    const double whole = std::floor(head);
    const double fraction = head - whole;
    if (fraction > 0.5 || (fraction == 0.5 && (tail > 0 || (tail == 0 && std::fmod(whole, 2) != 0)))) {
        return whole + 1;
    }
    return whole;
}

std::uint32_t leading_of(u128 units, unsigned digits) {
    if (units >> 64 == 0) {
        return leading_of(static_cast<std::uint64_t>(units), digits);
    }
    // Past 64 bits (20 digits or more, rare): count the digits, then drop all but the first ones.
    u128 power = powers_u64[19];
    unsigned count = 20;
    while (count < 39 && units / 10 >= power) {
        power *= 10;
        ++count;
    }
    u128 divisor = 1;
    for (unsigned i = digits; i < count; ++i) {
        divisor *= 10;
    }
    return static_cast<std::uint32_t>(units / divisor);
}

std::optional<std::uint32_t> leading_of(double value, unsigned digits) {
    if (!std::isfinite(value) || value == 0) {
        return std::nullopt;
    }
    value = std::fabs(value);
    // floor(log2) times log10(2) is the decimal exponent or one less; the loop mends either miss.
    int exponent = (std::ilogb(value) * 1233) >> 12;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto scaled = scaled_to_15_digits(value, exponent);
        if (!scaled) {
            break;
        }
        if (*scaled < 1e14) {
            --exponent;
        } else if (*scaled > 1e15) {
            ++exponent;
        } else {
            // 10^15 is a rounding that carried into a new digit: 1 and zeros.
            const auto fifteen = static_cast<std::uint64_t>(*scaled == 1e15 ? 1e14 : *scaled);
            return static_cast<std::uint32_t>(fifteen / powers_u64[15 - digits]);
        }
    }
    return leading_of_text(value, digits);
}

u128 magnitude(std::int64_t value) {
    return value < 0 ? u128(0) - static_cast<u128>(static_cast<i128>(value)) : static_cast<u128>(value);
}

u128 magnitude(const duckdb_hugeint& value) {
    const auto whole =
        static_cast<i128>((static_cast<u128>(static_cast<std::uint64_t>(value.upper)) << 64) | value.lower);
    return whole < 0 ? u128(0) - static_cast<u128>(whole) : static_cast<u128>(whole);
}

u128 magnitude(const duckdb_uhugeint& value) { return (static_cast<u128>(value.upper) << 64) | value.lower; }

// The engine's validity masks, read and written inline rather than through a library call per row.
bool is_valid(const std::uint64_t* mask, idx_t row) {
    return mask == nullptr || (mask[row / 64] >> (row % 64)) & 1;
}

void set_invalid(std::uint64_t* mask, idx_t row) { mask[row / 64] &= ~(std::uint64_t{1} << (row % 64)); }

// One chunk of values of storage type T; false when a digit count is out of range.
template <class T>
bool fill(const T* values, const std::uint64_t* valid, const std::int32_t* digits,
          const std::uint64_t* digits_valid, idx_t rows, std::int32_t* out, std::uint64_t* out_valid) {
    for (idx_t row = 0; row < rows; ++row) {
        if (!is_valid(valid, row) || !is_valid(digits_valid, row)) {
            set_invalid(out_valid, row);
            continue;
        }
        const std::int32_t wanted = digits[row];
        if (wanted < 1 || wanted > static_cast<std::int32_t>(most_digits)) {
            return false;
        }
        const auto count = static_cast<unsigned>(wanted);
        if constexpr (std::is_floating_point_v<T>) {
            const auto leading = leading_of(static_cast<double>(values[row]), count);
            if (leading) {
                out[row] = static_cast<std::int32_t>(*leading);
            } else {
                set_invalid(out_valid, row);
            }
        } else {
            u128 units = 0;
            if constexpr (std::is_same_v<T, duckdb_hugeint> || std::is_same_v<T, duckdb_uhugeint>) {
                units = magnitude(values[row]);
            } else if constexpr (std::is_signed_v<T>) {
                units = magnitude(static_cast<std::int64_t>(values[row]));
            } else {
                units = values[row];
            }
            if (units == 0) {
                set_invalid(out_valid, row);
            } else {
                out[row] = static_cast<std::int32_t>(leading_of(units, count));
            }
        }
    }
    return true;
}

// The storage type of a numeric column: a decimal is stored as the whole number of its units.
duckdb_type storage_of(duckdb_vector vector) {
    duckdb_logical_type type = duckdb_vector_get_column_type(vector);
    duckdb_type id = duckdb_get_type_id(type);
    if (id == DUCKDB_TYPE_DECIMAL) {
        id = duckdb_decimal_internal_type(type);
    }
    duckdb_destroy_logical_type(&type);
    return id;
}

void leading_digits_vector(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    duckdb_vector values = duckdb_data_chunk_get_vector(input, 0);
    duckdb_vector counts = duckdb_data_chunk_get_vector(input, 1);
    const void* data = duckdb_vector_get_data(values);
    const std::uint64_t* valid = duckdb_vector_get_validity(values);
    const auto* digits = static_cast<const std::int32_t*>(duckdb_vector_get_data(counts));
    const std::uint64_t* digits_valid = duckdb_vector_get_validity(counts);
    auto* out = static_cast<std::int32_t*>(duckdb_vector_get_data(output));
    duckdb_vector_ensure_validity_writable(output);
    std::uint64_t* out_valid = duckdb_vector_get_validity(output);
    const auto run = [&]<class T>(T) {
        return fill(static_cast<const T*>(data), valid, digits, digits_valid, rows, out, out_valid);
    };
    bool done = false;
    switch (storage_of(values)) {
    case DUCKDB_TYPE_TINYINT:
        done = run(std::int8_t{});
        break;
    case DUCKDB_TYPE_SMALLINT:
        done = run(std::int16_t{});
        break;
    case DUCKDB_TYPE_INTEGER:
        done = run(std::int32_t{});
        break;
    case DUCKDB_TYPE_BIGINT:
        done = run(std::int64_t{});
        break;
    case DUCKDB_TYPE_UTINYINT:
        done = run(std::uint8_t{});
        break;
    case DUCKDB_TYPE_USMALLINT:
        done = run(std::uint16_t{});
        break;
    case DUCKDB_TYPE_UINTEGER:
        done = run(std::uint32_t{});
        break;
    case DUCKDB_TYPE_UBIGINT:
        done = run(std::uint64_t{});
        break;
    case DUCKDB_TYPE_HUGEINT:
        done = run(duckdb_hugeint{});
        break;
    case DUCKDB_TYPE_UHUGEINT:
        done = run(duckdb_uhugeint{});
        break;
    case DUCKDB_TYPE_FLOAT:
        done = run(float{});
        break;
    case DUCKDB_TYPE_DOUBLE:
        done = run(double{});
        break;
    default:
        duckdb_scalar_function_set_error(info, "leading digits need a number");
        return;
    }
    if (!done) {
        duckdb_scalar_function_set_error(info, "leading digits count from 1 to 6");
    }
}

} // namespace

ScalarFunction leading_digits_scalar() {
    return {.name = leading_digits_function,
            .parameters = {DUCKDB_TYPE_ANY, DUCKDB_TYPE_INTEGER},
            .returns = DUCKDB_TYPE_INTEGER,
            .body = leading_digits_vector};
}

} // namespace db
