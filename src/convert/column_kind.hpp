#pragma once
// The kinds a text column can be converted to. Staging, column retyping and the command language
// all name a target type this way; the JSON spelling and the engine type of each kind live here.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class ColumnKind {
  public:
    // The order is part of the contract: it is the order of the kind list in messages.
    enum Value : std::uint8_t { Text, Integer, Number, Currency, Date, Datetime, Time, Boolean };

    constexpr ColumnKind() = default;
    constexpr ColumnKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "text", "integer", ...: the spelling on the wire.
    std::string_view name() const;
    // VARCHAR, BIGINT, DOUBLE, DECIMAL(18,2), DATE, TIMESTAMP, TIME, BOOLEAN.
    std::string_view sql_type() const;

    // Exact match on the wire spelling; case counts.
    static std::optional<ColumnKind> from_name(std::string_view name);

    static constexpr std::array<Value, 8> all = {Text, Integer,  Number, Currency,
                                                 Date, Datetime, Time,   Boolean};

  private:
    Value value_ = Text;
};
