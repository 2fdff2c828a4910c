// Cell values as the engine itself writes them when it casts to VARCHAR.
#include <charconv>
#include <cstdio>

#include "db/database.hpp"

namespace db {

namespace {

// 128-bit integers are not standard C++; __extension__ keeps pedantic builds quiet about them.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string date_text(duckdb_date d) {
    const duckdb_date_struct s = duckdb_from_date(d);
    char buf[32];
    if (s.year > 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
    } else {
        // The engine counts years with a zero, the text does not: year 0 becomes 1 (BC) and -43
        // becomes 44 (BC).
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d (BC)", 1 - s.year, s.month, s.day);
    }
    return buf;
}

// Fractional seconds are written with six digits and trailing zeros dropped.
std::string time_text(int hour, int min, int sec, int micros) {
    std::string out = two(hour) + ":" + two(min) + ":" + two(sec);
    if (micros != 0) {
        char buf[16];
        // The padding to six digits keeps the place value: 5000 microseconds become "005000" and,
        // once trimmed, ".005".
        std::snprintf(buf, sizeof buf, "%06d", micros);
        std::string frac = buf;
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        out += "." + frac;
    }
    return out;
}

// Does not reuse date_text, because the (BC) mark belongs at the very end, after the time.
std::string timestamp_text(std::int64_t micros) {
    const duckdb_timestamp_struct s = duckdb_from_timestamp(duckdb_timestamp{micros});
    duckdb_date_struct d = s.date;
    std::string date = [&] {
        char buf[32];
        if (d.year > 0) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        } else {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 1 - d.year, d.month, d.day);
        }
        return std::string(buf);
    }();
    std::string out = date + " " + time_text(s.time.hour, s.time.min, s.time.sec, s.time.micros);
    if (d.year <= 0) {
        out += " (BC)";
    }
    return out;
}

std::string unsigned128(u128 v) {
    if (v == 0) {
        return "0";
    }
    std::string out;
    // Digits come out lowest first, so the string is reversed on return; zero would give no digits
    // and is handled above.
    while (v > 0) {
        out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return {out.rbegin(), out.rend()};
}

std::string signed128(i128 v) {
    if (v < 0) {
        // Negating the smallest value directly would overflow, so one is added before the negation
        // and again after it as unsigned: -5 becomes 4, then 5.
        return "-" + unsigned128(static_cast<u128>(-(v + 1)) + 1);
    }
    return unsigned128(static_cast<u128>(v));
}

i128 hugeint_value(duckdb_hugeint h) {
    // The upper half carries the sign and the lower half is unsigned, so -1 is upper -1 with all
    // lower bits set.
    return (static_cast<i128>(h.upper) << 64) | static_cast<i128>(h.lower);
}

// Places the point by counting digits from the right, with the sign set aside so that it is not
// counted. With scale 2, 1234 gives "12.34" and -5 gives "-0.05".
std::string decimal_text(i128 value, int scale) {
    const bool negative = value < 0;
    std::string digits = negative ? signed128(value).substr(1) : signed128(value);
    if (scale > 0) {
        if (static_cast<int>(digits.size()) <= scale) {
            // Pads to scale + 1 digits so that one zero stands before the point: "5" at scale 2
            // becomes "005", then "0.05".
            digits.insert(0, static_cast<std::size_t>(scale) - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    return negative ? "-" + digits : digits;
}

template <class T> std::string float_text(T v) {
    if (v != v) {
        return "nan";
    }
    if (v == static_cast<T>(1.0 / 0.0)) {
        return "inf";
    }
    if (v == -static_cast<T>(1.0 / 0.0)) {
        return "-inf";
    }
    char buf[64];
    // Writes the shortest text that reads back as the same T, so a float 0.1 stays "0.1" where
    // widening to double would add digits. No NUL is written, hence the length taken from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string uuid_text(duckdb_hugeint h) {
    // The engine stores UUIDs with the top bit flipped so that they sort as text does.
    const std::uint64_t upper = static_cast<std::uint64_t>(h.upper) ^ (std::uint64_t{1} << 63);
    char buf[40];
    // The upper half fills the first three groups (8, 4 and 4 hex digits), the lower half the last
    // two (4 and 12).
    std::snprintf(
        buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(upper >> 32),
        static_cast<unsigned long long>((upper >> 16) & 0xffff),
        static_cast<unsigned long long>(upper & 0xffff), static_cast<unsigned long long>(h.lower >> 48),
        static_cast<unsigned long long>(h.lower & 0xffffffffffffULL));
    return buf;
}

} // namespace

// Turns one cell into text by its column type. An empty result means NULL or a type without a case
// here; is_null tells the two apart. Blob bytes are returned as they are, without escaping.
std::optional<std::string> Chunk::text(std::uint64_t col, std::uint64_t row) const {
    if (is_null(col, row)) {
        return std::nullopt;
    }
    duckdb_vector vec = duckdb_data_chunk_get_vector(chunk_, col);
    void* data = duckdb_vector_get_data(vec);
    switch (type(col)) {
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_BLOB:
        return std::string(*text_view(col, row));
    case DUCKDB_TYPE_BOOLEAN:
        return std::string(static_cast<bool*>(data)[row] ? "true" : "false");
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER:
        // The dereference holds because NULL has already returned and int64 yields a value for
        // each type listed here.
        return std::to_string(*int64(col, row));
    case DUCKDB_TYPE_UBIGINT:
        // Read directly, since int64 returns nothing for values above INT64_MAX.
        return std::to_string(static_cast<std::uint64_t*>(data)[row]);
    case DUCKDB_TYPE_HUGEINT:
        return signed128(hugeint_value(static_cast<duckdb_hugeint*>(data)[row]));
    case DUCKDB_TYPE_UHUGEINT: {
        const duckdb_uhugeint u = static_cast<duckdb_uhugeint*>(data)[row];
        return unsigned128((static_cast<u128>(u.upper) << 64) | u.lower);
    }
    case DUCKDB_TYPE_FLOAT:
        return float_text(static_cast<float*>(data)[row]);
    case DUCKDB_TYPE_DOUBLE:
        return float_text(static_cast<double*>(data)[row]);
    case DUCKDB_TYPE_DATE:
        return date_text(static_cast<duckdb_date*>(data)[row]);
    case DUCKDB_TYPE_TIME: {
        const duckdb_time_struct t = duckdb_from_time(static_cast<duckdb_time*>(data)[row]);
        return time_text(t.hour, t.min, t.sec, t.micros);
    }
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ:
        return timestamp_text(static_cast<std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_TIMESTAMP_S:
        // timestamp_text counts in microseconds, so a stored 2 seconds is passed on as 2000000.
        return timestamp_text(static_cast<std::int64_t*>(data)[row] * 1000000);
    case DUCKDB_TYPE_TIMESTAMP_MS:
        return timestamp_text(static_cast<std::int64_t*>(data)[row] * 1000);
    case DUCKDB_TYPE_TIMESTAMP_NS:
        return timestamp_text(static_cast<std::int64_t*>(data)[row] / 1000);
    case DUCKDB_TYPE_UUID:
        return uuid_text(static_cast<duckdb_hugeint*>(data)[row]);
    case DUCKDB_TYPE_DECIMAL: {
        duckdb_logical_type lt = duckdb_vector_get_column_type(vec);
        const int scale = duckdb_decimal_scale(lt);
        const duckdb_type internal = duckdb_decimal_internal_type(lt);
        // The logical type belongs to the caller and must be released; scale and storage type are
        // read before that.
        duckdb_destroy_logical_type(&lt);
        i128 v = 0;
        // A decimal is stored as a scaled integer whose width depends on its precision, so data
        // must be indexed with the matching type or the wrong bytes are read. 12.34 at scale 2 is
        // stored as 1234.
        switch (internal) {
        case DUCKDB_TYPE_SMALLINT:
            v = static_cast<int16_t*>(data)[row];
            break;
        case DUCKDB_TYPE_INTEGER:
            v = static_cast<int32_t*>(data)[row];
            break;
        case DUCKDB_TYPE_BIGINT:
            v = static_cast<int64_t*>(data)[row];
            break;
        default:
            v = hugeint_value(static_cast<duckdb_hugeint*>(data)[row]);
            break;
        }
        return decimal_text(v, scale);
    }
    default:
        return std::nullopt;
    }
}

} // namespace db
