#pragma once
// What the engine's name of a column type says about its values. The grid's filters, the profile,
// the export formats and the command language's binder decide how to treat a column by asking here,
// so they agree on what counts as a number, a date or text.
#include <cstdint>
#include <string_view>

namespace db {

enum class TypeFamily : std::uint8_t {
    boolean,
    integer,
    decimal,
    floating,
    date,
    timestamp,
    time,
    text,
    other
};

struct SqlType {
    TypeFamily family = TypeFamily::other;
    // Timestamps and times: whether the value carries its time zone.
    bool with_time_zone = false;
    // Integers: the decimal digits of the widest value; decimals: the declared width.
    int width = 0;
    // Decimals: the digits after the point.
    int scale = 0;

    bool numeric() const {
        return family == TypeFamily::integer || family == TypeFamily::decimal ||
               family == TypeFamily::floating;
    }
};

// Reads the engine's spelling (INTEGER, DECIMAL(18,2), TIMESTAMP WITH TIME ZONE, VARCHAR), ignoring
// case and surrounding blanks. Lists, arrays, structs, maps, enums and anything unknown are `other`:
// a VARCHAR[] is not text and an INTEGER[] is not a number.
SqlType classify(std::string_view sql_type);

} // namespace db
