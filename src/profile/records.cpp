/*
 * Converts table profiles to compact JSON text and back, which is the form the cache stores.
 * Writing goes from the profile to its columns, where the active stats type picks a `write_stats`
 * overload that records a "kind" tag. Reading follows the same nesting, and `read_stats` uses that
 * tag to choose the type to rebuild. Key names and tags are repeated on both sides and must stay
 * equal, or stored bodies no longer load.
 */
#include "profile/records.hpp"

#include "json/document.hpp"

namespace profile {

namespace {

using ordered = nlohmann::ordered_json;

ordered write(const Bin& b) {
    ordered o;
    o["bin_start"] = b.bin_start;
    o["bin_end"] = b.bin_end;
    o["count"] = b.count;
    return o;
}

ordered write(const TopValue& t) {
    ordered o;
    o["value"] = t.value;
    o["count"] = t.count;
    o["pct"] = t.pct;
    return o;
}

ordered write(const PeriodCount& p) {
    ordered o;
    o["month"] = p.month;
    o["count"] = p.count;
    return o;
}

// Overload resolution picks the `write` for the item type. An empty vector gives an empty array
// rather than null, which `read_list` needs.
template <class T> ordered list(const std::vector<T>& items) {
    ordered a = ordered::array();
    for (const auto& item : items) {
        a.push_back(write(item));
    }
    return a;
}

// Adds to the object that already holds the column name, so stats and name sit side by side
// without a nested object.
void write_stats(ordered& o, const NumericStats& s) {
    o["kind"] = "numeric";
    o["count"] = s.count;
    o["null_count"] = s.null_count;
    o["mean"] = s.mean;
    o["median"] = s.median;
    o["min"] = s.min;
    o["max"] = s.max;
    o["std_dev"] = s.std_dev;
    o["sum"] = s.sum;
    o["zero_count"] = s.zero_count;
    o["negative_count"] = s.negative_count;
    o["histogram"] = list(s.histogram);
}

void write_stats(ordered& o, const CategoricalStats& s) {
    o["kind"] = "categorical";
    o["count"] = s.count;
    o["null_count"] = s.null_count;
    o["distinct_count"] = s.distinct_count;
    o["top_values"] = list(s.top_values);
}

void write_stats(ordered& o, const DateStats& s) {
    o["kind"] = "date";
    o["count"] = s.count;
    o["null_count"] = s.null_count;
    o["min"] = s.min;
    o["max"] = s.max;
    o["by_month"] = list(s.by_month);
}

void write_stats(ordered& o, const BooleanStats& s) {
    o["kind"] = "boolean";
    o["true_count"] = s.true_count;
    o["false_count"] = s.false_count;
    o["null_count"] = s.null_count;
}

// Reading: every field must be present once with its exact JSON type; a failure anywhere discards
// the whole body, so the readers signal it by throwing and the entry point catches.
struct Unreadable {};

// The reference points into the parsed document and is valid only while that lives; the readers
// below copy the value out.
const json::Json& field(const json::Value& o, const char* key) {
    if (!o.json().is_object() || o.repeated(key)) {
        throw Unreadable{};
    }
    auto it = o.json().find(key);
    if (it == o.json().end()) {
        throw Unreadable{};
    }
    return *it;
}

// Accepts only non-negative integers: 3 passes, while -1, 3.0 and "3" are rejected.
std::uint64_t read_u64(const json::Value& o, const char* key) {
    const json::Json& v = field(o, key);
    if (!v.is_number_unsigned()) {
        throw Unreadable{};
    }
    return v.get<std::uint64_t>();
}

// Looser than the integer reader: a whole number such as 5 is accepted as well as 5.0. Null is not
// a number and fails.
double read_f64(const json::Value& o, const char* key) {
    const json::Json& v = field(o, key);
    if (!v.is_number()) {
        throw Unreadable{};
    }
    return v.get<double>();
}

std::string read_text(const json::Value& o, const char* key) {
    const json::Json& v = field(o, key);
    if (!v.is_string()) {
        throw Unreadable{};
    }
    return v.get<std::string>();
}

template <class T, class F> std::vector<T> read_list(const json::Value& o, const char* key, F&& one) {
    const json::Json& v = field(o, key);
    if (!v.is_array()) {
        throw Unreadable{};
    }
    std::vector<T> out;
    out.reserve(v.size());
    for (const json::Json& item : v) {
        // Each item is paired with its parent's document, so the same field checks apply inside
        // it. One bad item throws and drops the whole list.
        out.push_back(one(json::Value(item, o.document())));
    }
    return out;
}

// Values are matched to members by position, here and in the next two readers, so their order must
// follow the declaration of each struct.
Bin read_bin(const json::Value& o) {
    return {read_f64(o, "bin_start"), read_f64(o, "bin_end"), read_u64(o, "count")};
}
TopValue read_top(const json::Value& o) {
    return {read_text(o, "value"), read_u64(o, "count"), read_f64(o, "pct")};
}
PeriodCount read_period(const json::Value& o) { return {read_text(o, "month"), read_u64(o, "count")}; }

ColumnStats read_stats(const json::Value& o) {
    const std::string kind = read_text(o, "kind");
    if (kind == "numeric") {
        NumericStats s;
        s.count = read_u64(o, "count");
        s.null_count = read_u64(o, "null_count");
        s.mean = read_f64(o, "mean");
        s.median = read_f64(o, "median");
        s.min = read_f64(o, "min");
        s.max = read_f64(o, "max");
        s.std_dev = read_f64(o, "std_dev");
        s.sum = read_f64(o, "sum");
        s.zero_count = read_u64(o, "zero_count");
        s.negative_count = read_u64(o, "negative_count");
        s.histogram = read_list<Bin>(o, "histogram", read_bin);
        return s;
    }
    if (kind == "categorical") {
        CategoricalStats s;
        s.count = read_u64(o, "count");
        s.null_count = read_u64(o, "null_count");
        s.distinct_count = read_u64(o, "distinct_count");
        s.top_values = read_list<TopValue>(o, "top_values", read_top);
        return s;
    }
    if (kind == "date") {
        DateStats s;
        s.count = read_u64(o, "count");
        s.null_count = read_u64(o, "null_count");
        s.min = read_text(o, "min");
        s.max = read_text(o, "max");
        s.by_month = read_list<PeriodCount>(o, "by_month", read_period);
        return s;
    }
    if (kind == "boolean") {
        BooleanStats s;
        s.true_count = read_u64(o, "true_count");
        s.false_count = read_u64(o, "false_count");
        s.null_count = read_u64(o, "null_count");
        return s;
    }
    // An unknown tag makes the body unreadable instead of guessing a type.
    throw Unreadable{};
}

// Both readers get the same object, because name and stats are stored flat in it.
ColumnProfile read_column(const json::Value& o) { return {read_text(o, "column"), read_stats(o)}; }

} // namespace

ordered to_json(const TableProfile& profile) {
    ordered o;
    o["table"] = profile.table;
    o["generated_at"] = profile.generated_at;
    o["row_count"] = profile.row_count;
    ordered columns = ordered::array();
    for (const ColumnProfile& c : profile.columns) {
        ordered col;
        col["column"] = c.column;
        // The visitor is instantiated for each alternative of the variant, so a new stats type
        // needs its own `write_stats` overload to compile, plus a branch in `read_stats`.
        std::visit([&](const auto& s) { write_stats(col, s); }, c.stats);
        columns.push_back(std::move(col));
    }
    o["columns"] = std::move(columns);
    return o;
}

std::string to_json_text(const TableProfile& profile) {
    // Indent -1 puts everything on one line. Bytes that are not valid UTF-8 become the replacement
    // character; the default handler would throw on them, and column text can contain such bytes.
    return to_json(profile).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives either a complete profile or nothing. `profile` treats nothing like a cache miss and
// computes again, so an unreadable body costs time but is not reported as an error.
std::optional<TableProfile> from_json_text(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) {
        return std::nullopt;
    }
    // A view on the parsed document, which must outlive it; the profile built below holds its own
    // copies.
    const json::Value body((*doc)->root(), **doc);
    try {
        TableProfile p;
        p.table = read_text(body, "table");
        p.generated_at = read_u64(body, "generated_at");
        p.row_count = read_u64(body, "row_count");
        p.columns = read_list<ColumnProfile>(body, "columns", read_column);
        return p;
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace profile
