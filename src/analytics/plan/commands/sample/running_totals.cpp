#include "analytics/plan/commands/sample/running_totals.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "analytics/plan/commands/sample/windows_by_token.hpp"
#include "base/fresh_array.hpp"
#include "base/text.hpp"
#include "db/engine_functions.hpp"

namespace analytics::commands::running_totals {
namespace {

using analytics::error::CommandError;

using analytics::error::general;

// The engine function that places the amounts: (token BIGINT, record BIGINT, amount DOUBLE) ->
// BOOLEAN. The token names the window of the run that reads them.
constexpr std::string_view place_function = "tessra_place_amounts";

// Record numbers [first, end) and their amounts, one slot per record number. A record's amount is
// stored negated, so that its sign bit marks the slot as filled (a zero amount too) and the zeros of
// fresh memory mark the slots of no record; the amounts read are never negative.
struct Window {
    std::int64_t first = 0;
    std::int64_t end = 0;
    double* slots = nullptr;
    std::atomic<std::uint64_t> placed{0};
    std::atomic<std::int64_t> low{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> high{std::numeric_limits<std::int64_t>::min()};
    std::atomic<bool> stray{false};   // a record outside the window
    std::atomic<bool> missing{false}; // a missing record number or amount
};

using Windows = WindowsByToken<Window>;

void place(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    duckdb_vector records = duckdb_data_chunk_get_vector(input, 1);
    duckdb_vector amounts = duckdb_data_chunk_get_vector(input, 2);
    auto* out = static_cast<bool*>(duckdb_vector_get_data(output));
    std::fill(out, out + rows, true);
    if (rows == 0) {
        return;
    }
    Window* window = Windows::of(info).named(input);
    if (window == nullptr) {
        duckdb_scalar_function_set_error(info, "no amounts are being read");
        return;
    }
    const auto* record = static_cast<const std::int64_t*>(duckdb_vector_get_data(records));
    const auto* amount = static_cast<const double*>(duckdb_vector_get_data(amounts));
    auto* record_valid = duckdb_vector_get_validity(records);
    auto* amount_valid = duckdb_vector_get_validity(amounts);
    bool stray = false;
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (idx_t row = 0; row < rows; ++row) {
        if (!duckdb_validity_row_is_valid(record_valid, row) ||
            !duckdb_validity_row_is_valid(amount_valid, row)) {
            window->missing.store(true, std::memory_order_relaxed);
            continue;
        }
        const std::int64_t at = record[row];
        low = std::min(low, at);
        high = std::max(high, at);
        if (at < window->first || at >= window->end) {
            stray = true;
            continue;
        }
        // Two records with one number would race for a slot; the count of filled slots then
        // falls short of the rows placed, and the reader gives up.
        std::atomic_ref<double>(window->slots[at - window->first])
            .store(std::copysign(amount[row], -1.0), std::memory_order_relaxed);
    }
    window->placed.fetch_add(rows, std::memory_order_relaxed);
    for (std::int64_t seen = window->low.load();
         low < seen && !window->low.compare_exchange_weak(seen, low);) {
    }
    for (std::int64_t seen = window->high.load();
         high > seen && !window->high.compare_exchange_weak(seen, high);) {
    }
    if (stray) {
        window->stray.store(true, std::memory_order_relaxed);
    }
}

Result<std::shared_ptr<Windows>> windows_of(db::Connection& conn) {
    return db::functions_state<Windows>(
        conn, "sample.running_totals",
        {{.name = place_function,
          .parameters = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_DOUBLE},
          .returns = DUCKDB_TYPE_BOOLEAN,
          .body = place,
          .is_volatile = true}});
}

// Fresh memory for the amounts: touching a hundred megabytes a small page at a time would take
// longer than the reading.
using Slots = base::FreshArray<double>;

} // namespace

// The window read last, its slots turned into running totals: a slot no record fills holds the
// running total before it, so the running totals never fall and the first slot above a point is
// always a record's.
struct Population::State {
    db::Connection conn;
    const plan::Interrupt* interrupt = nullptr;
    std::string base;
    std::string field;
    std::string rn;
    std::shared_ptr<Windows> windows;
    std::optional<bool> readable; // known after the first read
    bool whole = false;           // the last window read holds every record
    std::int64_t lowest = 0;      // the lowest record number
    std::int64_t highest = 0;     // the highest
    std::int64_t first = 0;       // the lowest record number the last read saw
    std::int64_t end = 0;         // one past the highest
    std::optional<Slots> slots;
    std::int64_t slots_first = 0;
    std::size_t filled_from = 0; // the window's slots from the first record's to the last record's
    std::size_t filled_to = 0;
    double before = 0; // the running total before the window
    double after = 0;  // and after it

    std::int64_t window_slots = 0;

    // Stray: a record outside the window was seen, and `first` and `end` tell which windows to read.
    // Unreadable: two records share a number, or a number or amount is missing.
    enum class Read { Done, Stray, Unreadable };

    // Reads the records numbered [from, to) into running totals that start at `carry`; `ranged`
    // when other records are to be left out. Sets `first` and `end` to the numbers seen.
    planner::Planned<Read> read(std::int64_t from, std::int64_t to, bool ranged, double carry) {
        TRY(interrupt->check());
        slots.reset();
        slots = Slots::make(static_cast<std::size_t>(to - from));
        if (!slots) {
            return general("Not enough memory to read the amounts");
        }
        double* values = slots->data();
        Window window;
        window.first = from;
        window.end = to;
        window.slots = values;
        auto placed = [&] {
            const Windows::Opened opened(*windows, window);
            return conn.query(text::format(
                "SELECT bool_and({}({}, {}, CAST(abs({}) AS DOUBLE))) FROM ({}) WHERE {} IS NOT NULL AND "
                "isfinite({}){}",
                place_function, opened.token(), rn, field, base, field, field,
                ranged ? text::format(" AND {}>={} AND {}<{}", rn, from, rn, to) : std::string()));
        }();
        TRY(std::move(placed));
        // Far from any real record number, so that no window's bounds overflow.
        constexpr std::int64_t farthest = std::int64_t{1} << 62;
        if (window.missing.load() || window.low.load() < -farthest || window.high.load() > farthest) {
            return Read::Unreadable;
        }
        first = window.low.load();
        end = window.high.load() + 1;
        if (window.stray.load()) {
            return Read::Stray;
        }
        slots_first = from;
        before = carry;
        after = carry;
        filled_from = filled_to = 0;
        if (window.placed.load() == 0) {
            return Read::Done;
        }
        filled_from = static_cast<std::size_t>(first - from);
        filled_to = static_cast<std::size_t>(end - from);
        double total = carry;
        std::uint64_t filled = 0;
        for (std::size_t i = filled_from; i < filled_to; ++i) {
            const double amount = values[i];
            if (std::signbit(amount)) {
                total -= amount;
                ++filled;
            }
            values[i] = total;
        }
        after = total;
        return filled == window.placed.load() ? Read::Done : Read::Unreadable;
    }

    // The first read: record numbers from 0 in one window, which holds every record of most
    // populations. Otherwise the numbers seen give the windows to read. false when two records share
    // a number.
    planner::Planned<bool> start() {
        auto read_first = TRY(read(0, window_slots, false, 0));
        if (read_first == Read::Stray && end - first <= window_slots) {
            read_first = TRY(read(first, end, false, 0));
        }
        whole = read_first == Read::Done;
        lowest = first;
        highest = end - 1;
        return read_first != Read::Unreadable;
    }

    // Reads each window of the population in turn from the start, handing it to `visit` until it
    // answers false. false when two records share a number.
    template <class Visit> planner::Planned<bool> each_window(Visit visit) {
        if (!readable) {
            auto began = TRY(start());
            readable = began;
        }
        if (!*readable) {
            return false;
        }
        if (whole) {
            visit();
            return true;
        }
        double carry = 0;
        for (std::int64_t from = lowest; from <= highest; from += window_slots) {
            auto window = TRY(read(from, from + std::min(window_slots, highest - from + 1), true, carry));
            if (window != Read::Done) {
                readable = false;
                return false;
            }
            carry = after;
            if (!visit()) {
                break;
            }
        }
        return true;
    }
};

Population::Population(std::unique_ptr<State> state) : state_(std::move(state)) {}
Population::Population(Population&&) noexcept = default;
Population& Population::operator=(Population&&) noexcept = default;
Population::~Population() = default;

planner::Planned<Population> Population::open(db::Connection& conn, const plan::Interrupt& interrupt,
                                              std::string base, std::string field, std::string rn,
                                              std::int64_t window) {
    auto windows = TRY(windows_of(conn));
    auto state = std::make_unique<State>();
    state->conn = conn;
    state->interrupt = &interrupt;
    state->windows = std::move(windows);
    state->base = std::move(base);
    state->field = std::move(field);
    state->rn = std::move(rn);
    state->window_slots = window;
    return Population(std::move(state));
}

planner::Planned<std::optional<double>> Population::total() {
    State& s = *state_;
    auto read = TRY(s.each_window([] { return true; }));
    return read ? std::optional<double>(s.after) : std::nullopt;
}

planner::Planned<std::optional<std::vector<Owner>>> Population::owners(const std::vector<double>& points) {
    State& s = *state_;
    std::vector<Owner> out;
    std::size_t next = 0;
    auto read = TRY(s.each_window([&] {
        const double* totals = s.slots->data();
        const double* at = totals + s.filled_from;
        const double* end = totals + s.filled_to;
        while (next < points.size()) {
            at = std::upper_bound(at, end, points[next]);
            if (at == end) {
                break;
            }
            const double prev = at == totals + s.filled_from ? s.before : at[-1];
            out.push_back(Owner{s.slots_first + (at - totals), prev, *at});
            while (next < points.size() && points[next] < *at) {
                ++next;
            }
        }
        return next < points.size();
    }));
    return read ? std::optional<std::vector<Owner>>(std::move(out)) : std::nullopt;
}

} // namespace analytics::commands::running_totals
