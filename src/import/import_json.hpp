/*
 * Specialises json::Reader for four import types, each turning a json::Value into a C++ value or a
 * refusal. The three struct readers fill a default-constructed local through json::record, naming
 * each key as required or optional. ReadOptions alone checks and converts a value after its record
 * has been read.
 */
#pragma once
// Reading the import records that the interface sends: a column kind, the column choices of a
// commit and the columns of a table made from rows.
#include <array>
#include <string_view>

#include "convert/column_kind.hpp"
#include "import/import.hpp"
#include "import/staging.hpp"
#include "json/read.hpp"

template <> struct json::Reader<ColumnKind> {
    static json::Read<ColumnKind> read(const json::Value& v) {
        // Must keep the order of ColumnKind::all, because the position found here is the index
        // used there: "date" is at 4 and gives all[4]. Moving a name on one side alone would yield
        // the wrong kind without an error.
        static constexpr std::array<std::string_view, 8> names = {"text", "integer",  "number", "currency",
                                                                  "date", "datetime", "time",   "boolean"};
        auto index = json::read_variant(v, names);
        if (!index) {
            return json::refuse(index.error());
        }
        return ColumnKind(ColumnKind::all[*index]);
    }
};

template <> struct json::Reader<staging::ColumnSpec> {
    static json::Read<staging::ColumnSpec> read(const json::Value& v) {
        staging::ColumnSpec c;
        return json::record(v, "ColumnSpec", c, json::required("source", c.source),
                            json::required("name", c.name), json::required("kind", c.kind),
                            json::optional("format", c.format), json::optional("include", c.include));
    }
};

// The reading options of a staging; every key may be left out. The decimal separator is "." or ",".
template <> struct json::Reader<staging::ReadOptions> {
    static json::Read<staging::ReadOptions> read(const json::Value& v) {
        staging::ReadOptions o;
        std::optional<std::string> decimal;
        auto read = TRY(json::record(
            v, "ReadOptions", o, json::optional("delimiter", o.delimiter), json::optional("quote", o.quote),
            json::optional("encoding", o.encoding), json::optional("skip_rows", o.skip_rows),
            json::optional("header", o.header), json::optional("decimal_separator", decimal),
            json::optional("detect_rows", o.detect_rows)));
        if (decimal && *decimal != "." && *decimal != ",") {
            return json::refuse("invalid value: string \"" + *decimal + "\", expected `.` or `,`");
        }
        // Set on the record that was read, since `o` is no longer what gets returned. An absent
        // key leaves `decimal` empty, which differs from ",", so both no key and "." give false.
        read.decimal_comma = decimal == ",";
        return read;
    }
};

template <> struct json::Reader<import::RowColumn> {
    static json::Read<import::RowColumn> read(const json::Value& v) {
        import::RowColumn c;
        return json::record(v, "RowColumn", c, json::required("name", c.name), json::required("kind", c.kind),
                            json::optional("format", c.format));
    }
};
