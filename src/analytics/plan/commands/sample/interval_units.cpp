#include "analytics/plan/commands/sample/interval_units.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "analytics/plan/commands/sample/windows_by_token.hpp"
#include "base/fresh_array.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/engine_functions.hpp"

namespace analytics::commands::interval_units {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

__extension__ typedef unsigned __int128 UnsignedUnits;

// The engine function that places the units: (token BIGINT, record BIGINT, amount DOUBLE, units
// HUGEINT, cut BOOLEAN) -> BOOLEAN. The token names the window of the run that reads them; the
// window tells whether the amount or the units are read.
constexpr std::string_view place_function = "tessra_place_units";

// The records whose amount the run could not turn into units itself, read again with the units the
// engine computes.
constexpr std::string_view unread_table = "__tessra_work_unread";

constexpr Units ten_to(int power) {
    Units out = 1;
    for (int i = 0; i < power; ++i) {
        out *= 10;
    }
    return out;
}

// The units of 10^-places of an absolute amount that is a short decimal: c × 10^-k with c below
// 10^15 and k at most `places`, of which the amount is the nearest double. No other decimal of 15
// significant digits lies as near (doubles are more than 15 digits fine), so reading the amount to
// 15 significant digits gives c × 10^-k back, whichever way a tie would round.
std::optional<Units> short_decimal_units(double amount, int places) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    for (int k = 0; k <= places && k <= 18; ++k) {
        const double c = std::nearbyint(amount * powers[k]);
        if (c >= 1e15) {
            return std::nullopt;
        }
        if (c > 0 && c / powers[k] == amount) {
            return static_cast<Units>(static_cast<std::int64_t>(c)) * ten_to(places - k);
        }
    }
    return std::nullopt;
}

// The units of 10^-places of a positive amount read to 15 significant digits: the amount's exact
// binary value m × 2^e rounded to the nearest multiple of 10^(X - 14), X its decimal exponent.
// Nothing when the reading is a tie (the engine's rounding of it decides), when it has more than
// `places` places (the engine rounds those off) or reaches 10^(38 - places) (the engine refuses it).
std::optional<Units> read_units(double amount, int places) {
    int e2 = 0;
    const double fraction = std::frexp(amount, &e2); // amount = fraction × 2^e2, fraction in [0.5, 1)
    const auto m = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    const int e = e2 - 53; // amount = m × 2^e exactly
    int x = static_cast<int>(std::floor(std::log10(amount)));
    for (int tries = 0; tries < 3; ++tries) {
        const int s = 14 - x; // the reading is round(amount × 10^s) × 10^-s
        if (x + places < 14 || s < -38 || s > 38 || e < -120 || e > 60) {
            return std::nullopt;
        }
        // amount × 10^s = numerator / denominator, both whole.
        Units numerator = m;
        Units denominator = 1;
        if (s >= 0 ? __builtin_mul_overflow(numerator, ten_to(s), &numerator)
                   : __builtin_mul_overflow(denominator, ten_to(-s), &denominator)) {
            return std::nullopt;
        }
        if (e >= 0 ? __builtin_mul_overflow(numerator, Units{1} << e, &numerator)
                   : (-e > 125 || __builtin_mul_overflow(denominator, Units{1} << -e, &denominator))) {
            return std::nullopt;
        }
        Units digits = numerator / denominator;
        const Units rest = numerator % denominator;
        if (2 * rest == denominator) {
            return std::nullopt;
        }
        digits += 2 * rest > denominator ? 1 : 0;
        constexpr Units low = ten_to(14);
        constexpr Units high = ten_to(15);
        if (digits < low) {
            --x;
        } else if (digits > high) {
            ++x;
        } else {
            // digits × 10^(x - 14) in units of 10^-places; below 10^(38 - places) as a DECIMAL(38, places).
            const int shift = x - 14 + places;
            if (shift < 0 || shift > 38 - 15) {
                return std::nullopt;
            }
            const Units units = digits * ten_to(shift);
            return units < ten_to(38) ? std::optional<Units>(units) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A record's units read as the engine reads its absolute amount to 15 significant digits.
std::optional<Units> units_of_amount(double amount, int places) {
    if (amount == 0) {
        return Units{0};
    }
    if (!(amount > 0) || !std::isfinite(amount)) {
        return std::nullopt;
    }
    if (auto exact = short_decimal_units(amount, places)) {
        return exact;
    }
    return read_units(amount, places);
}

// Record numbers [first, end), one slot per record number: two 64-bit halves holding the bitwise
// complement of the record's units (never zero, as units are never negative), zero for no record;
// and a byte per record for the cutoff.
struct Window {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::uint64_t* slots = nullptr;
    std::uint8_t* cut = nullptr;
    int places = 0;
    bool read_units = false; // the engine's units, not the amounts
    std::atomic<std::uint64_t> placed{0};
    std::atomic<bool> stray{false};   // a record outside the window
    std::atomic<bool> missing{false}; // a missing record number, amount or units
    std::atomic<std::int64_t> low{std::numeric_limits<std::int64_t>::max()}; // the record numbers seen
    std::atomic<std::int64_t> high{std::numeric_limits<std::int64_t>::min()};
    std::mutex mutex;
    std::vector<std::int64_t> unread; // records whose amount is no short decimal
};

using Windows = WindowsByToken<Window>;

void place(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    auto* out = static_cast<bool*>(duckdb_vector_get_data(output));
    std::fill(out, out + rows, true);
    if (rows == 0) {
        return;
    }
    Window* window = Windows::of(info).named(input);
    if (window == nullptr) {
        duckdb_scalar_function_set_error(info, "no units are being read");
        return;
    }
    duckdb_vector records = duckdb_data_chunk_get_vector(input, 1);
    duckdb_vector amounts = duckdb_data_chunk_get_vector(input, 2);
    duckdb_vector units = duckdb_data_chunk_get_vector(input, 3);
    duckdb_vector cuts = duckdb_data_chunk_get_vector(input, 4);
    const auto* record = static_cast<const std::int64_t*>(duckdb_vector_get_data(records));
    const auto* amount = static_cast<const double*>(duckdb_vector_get_data(amounts));
    const auto* unit = static_cast<const duckdb_hugeint*>(duckdb_vector_get_data(units));
    const auto* cut = static_cast<const bool*>(duckdb_vector_get_data(cuts));
    auto* record_valid = duckdb_vector_get_validity(records);
    auto* value_valid = duckdb_vector_get_validity(window->read_units ? units : amounts);
    auto* cut_valid = duckdb_vector_get_validity(cuts);
    std::vector<std::int64_t> unread;
    std::uint64_t placed = 0;
    bool stray = false;
    bool missing = false;
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (idx_t row = 0; row < rows; ++row) {
        if (!duckdb_validity_row_is_valid(record_valid, row) ||
            !duckdb_validity_row_is_valid(value_valid, row)) {
            missing = true;
            continue;
        }
        const std::int64_t at = record[row];
        low = std::min(low, at);
        high = std::max(high, at);
        if (at < window->first || at >= window->end) {
            stray = true;
            continue;
        }
        Units value = 0;
        if (window->read_units) {
            value = static_cast<Units>(static_cast<UnsignedUnits>(unit[row].upper) << 64 | unit[row].lower);
            if (value < 0) {
                missing = true;
                continue;
            }
        } else if (auto read = units_of_amount(amount[row], window->places)) {
            value = *read;
        } else {
            unread.push_back(at);
            continue;
        }
        // Two records with one number would race for a slot; the count of filled slots then falls
        // short of the records placed, and the reader gives up.
        const auto stored = static_cast<UnsignedUnits>(~value);
        const auto slot = static_cast<std::size_t>(at - window->first);
        std::atomic_ref<std::uint64_t>(window->slots[2 * slot])
            .store(static_cast<std::uint64_t>(stored), std::memory_order_relaxed);
        std::atomic_ref<std::uint64_t>(window->slots[2 * slot + 1])
            .store(static_cast<std::uint64_t>(stored >> 64), std::memory_order_relaxed);
        if (duckdb_validity_row_is_valid(cut_valid, row) && cut[row]) {
            std::atomic_ref<std::uint8_t>(window->cut[slot]).store(1, std::memory_order_relaxed);
        }
        ++placed;
    }
    window->placed.fetch_add(placed, std::memory_order_relaxed);
    for (std::int64_t seen = window->low.load();
         low < seen && !window->low.compare_exchange_weak(seen, low);) {
    }
    for (std::int64_t seen = window->high.load();
         high > seen && !window->high.compare_exchange_weak(seen, high);) {
    }
    if (stray) {
        window->stray.store(true, std::memory_order_relaxed);
    }
    if (missing) {
        window->missing.store(true, std::memory_order_relaxed);
    }
    if (!unread.empty()) {
        std::lock_guard lock(window->mutex);
        window->unread.insert(window->unread.end(), unread.begin(), unread.end());
    }
}

Result<std::shared_ptr<Windows>> windows_of(db::Connection& conn) {
    return db::functions_state<Windows>(
        conn, "sample.interval_units",
        {{.name = place_function,
          .parameters = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_DOUBLE, DUCKDB_TYPE_HUGEINT,
                         DUCKDB_TYPE_BOOLEAN},
          .returns = DUCKDB_TYPE_BOOLEAN,
          .body = place,
          .is_volatile = true}});
}

// What the engine answered, or nothing when it refused: the caller then leaves the work to the
// engine's own statement, which refuses alike. A cancelled run ends with its cancel.
template <class T>
planner::Planned<std::optional<T>> answered(const plan::Interrupt& interrupt, Result<T> result) {
    if (result) {
        return std::optional<T>(std::move(*result));
    }
    TRY(interrupt.check());
    return std::optional<T>();
}

// One pass of the engine over the population's records numbered in the window, placing them.
enum class Read { Refused, Done, Stray };
planner::Planned<Read> read_window(db::Connection& conn, const plan::Interrupt& interrupt, Windows& windows,
                                   Window& window, const Population& population, std::string_view condition) {
    TRY(interrupt.check());
    auto placed = [&] {
        const Windows::Opened opened(windows, window);
        return conn.query(text::format(
            "SELECT bool_and({}({}, {}, {}, {}, {})) FROM ({}) WHERE ({}){}", place_function, opened.token(),
            population.rn, window.read_units ? std::string("CAST(0 AS DOUBLE)") : *population.real,
            window.read_units ? population.units : std::string("CAST(0 AS HUGEINT)"), population.cut,
            population.base, population.where, condition));
    }();
    auto read = TRY(answered(interrupt, std::move(placed)));
    if (!read || window.missing.load()) {
        return Read::Refused;
    }
    return window.stray.load() ? Read::Stray : Read::Done;
}

// The memory of one window of record numbers.
struct Memory {
    base::FreshArray<std::uint64_t> slots;
    base::FreshArray<std::uint8_t> cut;
};

} // namespace

std::optional<Units> parse_units(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    Units out = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || __builtin_mul_overflow(out, Units{10}, &out) ||
            __builtin_add_overflow(out, Units{c - '0'}, &out)) {
            return std::nullopt;
        }
    }
    return out;
}

std::string units_text(Units value) {
    const bool negative = value < 0;
    auto magnitude = negative ? -static_cast<UnsignedUnits>(value) : static_cast<UnsignedUnits>(value);
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + out : out;
}

planner::Planned<std::optional<std::vector<Selected>>> select(db::Connection& conn,
                                                              const plan::Interrupt& interrupt,
                                                              const Population& population, Units first,
                                                              Units every, std::int64_t window_slots) {
    using Out = std::optional<std::vector<Selected>>;
    if (every <= 0 || first < 0 || window_slots <= 0) {
        return Out();
    }
    auto registered = windows_of(conn);
    if (!registered) {
        return Out();
    }
    Windows& windows = **registered;
    std::vector<Selected> out;
    Units total = 0;
    Units point = first; // the first point past `total`
    // Reads the records numbered [from, to) (only those when `ranged`) and adds their units to the
    // running total, selecting records. Answers whether the records could be read so, and leaves
    // the record numbers seen in `seen_low` and `seen_high`.
    std::int64_t seen_low = 0;
    std::int64_t seen_high = -1;
    auto window_of = [&](std::int64_t from, std::int64_t to, bool ranged) -> planner::Planned<Read> {
        const auto count = static_cast<std::size_t>(to - from);
        auto slots = base::FreshArray<std::uint64_t>::make(2 * count);
        auto cut = base::FreshArray<std::uint8_t>::make(count);
        if (!slots || !cut) {
            return general("Not enough memory to read the amounts");
        }
        Window window;
        window.first = from;
        window.end = to;
        window.slots = slots->data();
        window.cut = cut->data();
        window.places = population.places;
        window.read_units = !population.real;
        const std::string range =
            ranged ? text::format(" AND {}>={} AND {}<{}", population.rn, from, population.rn, to)
                   : std::string();
        const Read read = TRY(read_window(conn, interrupt, windows, window, population, range));
        seen_low = window.low.load();
        seen_high = window.high.load();
        if (read != Read::Done) {
            return read;
        }
        if (!window.unread.empty()) {
            // The amounts the run could not read are read again as the engine's own units.
            const std::string table = names::quote_ident(unread_table);
            if (!TRY(answered(interrupt, conn.query(text::format(
                                             "CREATE OR REPLACE TEMP TABLE {} (__id BIGINT)", table))))) {
                return Read::Refused;
            }
            const auto drop = [&] {
                (void)conn.query(text::format("DROP TABLE IF EXISTS temp.main.{}", table));
            };
            {
                auto appender = TRY(db::Appender::create_temporary(conn, std::string(unread_table)));
                for (const std::int64_t record : window.unread) {
                    Result<> row = appender.append(record);
                    row = row ? appender.end_row() : row;
                    if (!row) {
                        drop();
                        return Read::Refused;
                    }
                }
                if (!appender.close()) {
                    drop();
                    return Read::Refused;
                }
            }
            window.read_units = true;
            const Read again = TRY(read_window(
                conn, interrupt, windows, window, population,
                text::format("{} AND {} IN (SELECT __id FROM temp.main.{})", range, population.rn, table)));
            drop();
            if (again != Read::Done) {
                return Read::Refused;
            }
        }
        TRY(interrupt.check());
        if (window.placed.load() == 0) {
            return Read::Done;
        }
        std::uint64_t filled = 0;
        const std::uint64_t* slot = slots->data();
        const auto from_slot = static_cast<std::size_t>(window.low.load() - from);
        const auto to_slot = static_cast<std::size_t>(window.high.load() - from + 1);
        for (std::size_t i = from_slot; i < to_slot; ++i) {
            const std::uint64_t low = slot[2 * i];
            const std::uint64_t high = slot[2 * i + 1];
            if ((low | high) == 0) {
                continue;
            }
            ++filled;
            const Units units = ~static_cast<Units>(static_cast<UnsignedUnits>(high) << 64 | low);
            const Units prev = total;
            if (__builtin_add_overflow(prev, units, &total)) {
                return Read::Refused;
            }
            // The first point past the running total before the record, as the engine's statement
            // finds it: F, or F + ((prev - F) // I + 1) × I. It moves only once a record reaches it.
            if (point <= prev) {
                Units steps = 0;
                if (__builtin_mul_overflow((prev - first) / every + 1, every, &steps) ||
                    __builtin_add_overflow(first, steps, &point)) {
                    return Read::Refused;
                }
            }
            if (total >= point || cut->data()[i] != 0) {
                out.push_back(Selected{from + static_cast<std::int64_t>(i), prev});
            }
        }
        return filled == window.placed.load() ? Read::Done : Read::Refused;
    };
    // Far from any real record number, so that no window's bounds overflow.
    constexpr std::int64_t farthest = std::int64_t{1} << 62;
    // Record numbers from 0 in one window, which holds every record of most populations; otherwise
    // the numbers seen give the windows to read.
    const Read whole = TRY(window_of(0, window_slots, false));
    if (whole == Read::Done) {
        return out;
    }
    if (whole == Read::Refused || seen_low < -farthest || seen_high > farthest) {
        return Out();
    }
    const std::int64_t lowest = seen_low;
    const std::int64_t highest = seen_high;
    if (highest - lowest < window_slots) {
        const Read again = TRY(window_of(lowest, highest + 1, false));
        return again == Read::Done ? std::optional(std::move(out)) : Out();
    }
    for (std::int64_t from = lowest; from <= highest; from += window_slots) {
        const Read part = TRY(window_of(from, std::min(from + window_slots, highest + 1), true));
        if (part != Read::Done) {
            return Out();
        }
    }
    return out;
}

} // namespace analytics::commands::interval_units
