/*
 * Turns one-byte spreadsheet error codes into display text, with a fallback for unknown codes, and
 * packed 32-bit RK numbers into a value.
 */
#include "workbook/binary_reader.hpp"

namespace workbook::detail {

std::string error_code_text(std::uint8_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return "#ERROR";
    }
}

RkValue decode_rk(std::uint32_t rk) {
    RkValue out;
    const bool times_100 = (rk & 1u) != 0;
    if ((rk & 2u) != 0) {
        // The signed shift drops both flag bits and keeps the sign: 0x193 gives 100, which the
        // division below turns into 1.0.
        const std::int64_t whole = static_cast<std::int32_t>(rk) >> 2;
        if (!times_100) {
            out.integer = true;
            out.whole = whole;
            out.value = static_cast<double>(whole);
            return out;
        }
        out.value = static_cast<double>(whole) / 100.0;
        return out;
    }
    // The flags are masked off so that they cannot leak into the mantissa; 0x3FF00000 gives 1.0,
    // or 0.01 with bit 0 set.
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    out.value = times_100 ? value / 100.0 : value;
    return out;
}

} // namespace workbook::detail
