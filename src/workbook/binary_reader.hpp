#pragma once

// Little-endian fields read from a record with every length checked against its end.

#include "workbook/ooxml_package.hpp"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace workbook::detail {

class ByteCursor {
  public:
    explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}

    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    std::size_t position() const { return pos_; }

    bool skip(std::size_t n) {
        if (!ok_ || n > data_.size() - pos_) {
            return ok_ = false;
        }
        pos_ += n;
        return true;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(read(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(read(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
    std::uint64_t u64() { return read(8); }
    double f64() {
        const std::uint64_t bits = read(8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // `count` UTF-16LE code units appended as UTF-8.
    bool utf16(std::size_t count, std::string& out) {
        if (!ok_ || count > (data_.size() - pos_) / 2) {
            return ok_ = false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t unit = data_[pos_] | (data_[pos_ + 1] << 8);
            pos_ += 2;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                const std::uint32_t low = data_[pos_] | (data_[pos_ + 1] << 8);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    pos_ += 2;
                    ++i;
                }
            }
            append_utf8(out, unit);
        }
        return true;
    }
    // `count` single-byte characters (the compressed UTF-16 of BIFF8: the high bytes are zero).
    bool latin1(std::size_t count, std::string& out) {
        if (!ok_ || count > data_.size() - pos_) {
            return ok_ = false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            append_utf8(out, data_[pos_ + i]);
        }
        pos_ += count;
        return true;
    }

  private:
    std::uint64_t read(std::size_t n) {
        if (!ok_ || n > data_.size() - pos_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        }
        pos_ += n;
        return v;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The error codes shared by the binary formats.
std::string error_code_text(std::uint8_t code);

// An RK number: a 30-bit integer or the high bits of a double, optionally divided by 100.
struct RkValue {
    bool integer = false;
    std::int64_t whole = 0;
    double value = 0;
};
RkValue decode_rk(std::uint32_t rk);

} // namespace workbook::detail
