/*
 * Moves key vectors out of the engine and clustering results back in through three scalar
 * functions, instead of fetching or inserting rows. read registers a Reading under a fresh token
 * and runs a query whose place calls copy each chunk into it; gather then joins the chunks in
 * record order. Answers::offer registers the finished vectors and clusters under another token,
 * and cluster_of and key_of look up single records in them. The Registry ties tokens to these
 * objects through plain pointers, so whoever registers an object must remove it before it goes
 * away.
 */
#include "analytics/plan/commands/cluster/engine_vectors.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "base/text.hpp"
#include "db/engine_functions.hpp"

namespace analytics::commands::cluster_command_planner::engine_vectors {
namespace {

using analytics::error::general;

// (token BIGINT, record BIGINT, key DOUBLE, ...) -> BOOLEAN, NULL where a key is NULL.
constexpr std::string_view place_function = "tessra_cluster_place";
// (token BIGINT, record BIGINT) -> INTEGER
constexpr std::string_view cluster_function = "tessra_cluster_of";
// (token BIGINT, record BIGINT, key INTEGER) -> DOUBLE
constexpr std::string_view key_function = "tessra_cluster_key";

constexpr std::string_view invalid_keys =
    "CLUSTER keys must be finite and non-null; use IF to exclude invalid rows";

// The records of one chunk as the engine handed them over.
struct Block {
    // Both lists grow together: record i has its d keys at values[i * d] onwards.
    std::vector<std::int64_t> records;
    std::vector<double> values;
};

// Collects one pass over the records. The engine may call place from several threads, so the
// blocks are appended under the mutex and the flag is atomic.
struct Reading {
    std::size_t d = 0;
    std::mutex mutex;
    std::vector<Block> blocks;
    std::atomic<bool> not_finite{false};
};

// The readings and answers in use on one engine, by token. The engine functions see them through
// this.
struct Registry {
    // Guards both maps and the counter, but not the objects the pointers lead to.
    std::mutex mutex;
    std::unordered_map<std::int64_t, Reading*> readings;
    std::unordered_map<std::int64_t, const Answers::State*> answers;
    // Counted up before use and shared by both maps, so the first token is 1 and no token serves
    // two objects.
    std::int64_t next = 0;
    bool registered = false;
};

// The extra info points to a shared_ptr, not to the registry itself, hence the two dereferences.
Registry& registry_of(duckdb_function_info info) {
    return **static_cast<std::shared_ptr<Registry>*>(duckdb_scalar_function_get_extra_info(info));
}

// The token of a call: the same constant in every row.
std::optional<std::int64_t> token_of(duckdb_data_chunk input) {
    duckdb_vector tokens = duckdb_data_chunk_get_vector(input, 0);
    if (!duckdb_validity_row_is_valid(duckdb_vector_get_validity(tokens), 0)) {
        return std::nullopt;
    }
    return static_cast<const std::int64_t*>(duckdb_vector_get_data(tokens))[0];
}

// Copies the records and keys of one chunk into a Block and answers true for each row taken. The
// answers matter only to the count in read, where NULL rows are missing.
void place(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    Registry& registry = registry_of(info);
    const idx_t rows = duckdb_data_chunk_get_size(input);
    // Must come before token_of, which reads row 0.
    if (rows == 0) {
        return;
    }
    Reading* reading = nullptr;
    if (const auto token = token_of(input)) {
        // The lock covers the lookup only. The pointer stays good afterwards because read removes
        // the entry once its query has ended.
        std::lock_guard lock(registry.mutex);
        const auto found = registry.readings.find(*token);
        reading = found == registry.readings.end() ? nullptr : found->second;
    }
    // The token and the record number precede the keys, so 3 keys make 5 columns.
    if (reading == nullptr || duckdb_data_chunk_get_column_count(input) != reading->d + 2) {
        duckdb_scalar_function_set_error(info, "no key vectors are being read");
        return;
    }
    const std::size_t d = reading->d;
    duckdb_vector record_vector = duckdb_data_chunk_get_vector(input, 1);
    const auto* records = static_cast<const std::int64_t*>(duckdb_vector_get_data(record_vector));
    std::uint64_t* record_valid = duckdb_vector_get_validity(record_vector);
    std::vector<const double*> keys(d);
    std::vector<std::uint64_t*> valid(d);
    for (std::size_t j = 0; j < d; ++j) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(input, j + 2);
        keys[j] = static_cast<const double*>(duckdb_vector_get_data(vector));
        valid[j] = duckdb_vector_get_validity(vector);
    }
    auto* out = static_cast<bool*>(duckdb_vector_get_data(output));
    // An output vector may have no validity mask until it is made writable, so this has to come
    // before the mask is fetched.
    duckdb_vector_ensure_validity_writable(output);
    std::uint64_t* out_valid = duckdb_vector_get_validity(output);
    Block block;
    block.records.reserve(rows);
    block.values.reserve(rows * d);
    bool finite = true;
    for (idx_t row = 0; row < rows; ++row) {
        bool present = duckdb_validity_row_is_valid(record_valid, row);
        for (std::size_t j = 0; j < d && present; ++j) {
            present = duckdb_validity_row_is_valid(valid[j], row);
        }
        // A NULL answer is how the reader learns of a NULL key.
        if (!present) {
            duckdb_validity_set_row_invalid(out_valid, row);
            continue;
        }
        out[row] = true;
        block.records.push_back(records[row]);
        for (std::size_t j = 0; j < d; ++j) {
            // A NaN or infinite key is still stored; the flag makes read refuse the whole set
            // afterwards.
            finite = finite && std::isfinite(keys[j][row]);
            block.values.push_back(keys[j][row]);
        }
    }
    if (!finite) {
        reading->not_finite.store(true, std::memory_order_relaxed);
    }
    // The block is filled without a lock and only moved in under it, so threads wait on each other
    // for a moment per chunk and not per row.
    std::lock_guard lock(reading->mutex);
    reading->blocks.push_back(std::move(block));
}

} // namespace

// What cluster_of and key_of answer from. Place p means vectors.records[p], the d values from p *
// d and clusters[p], so the three must stay parallel. Nothing changes after offer has registered
// it, which lets engine threads read it without a lock.
struct Answers::State {
    std::shared_ptr<Registry> registry;
    std::int64_t token = 0;
    std::size_t d = 0;
    Vectors vectors;
    std::vector<std::int32_t> clusters;

    // The place of `record` among the records; `hint` is where the previous row's was, since the
    // rows of a chunk mostly follow one another.
    std::optional<std::size_t> find(std::int64_t record, std::size_t hint) const {
        const auto& all = vectors.records;
        if (hint < all.size() && all[hint] == record) {
            return hint;
        }
        // The binary search relies on the ascending order that gather establishes.
        const auto at = std::lower_bound(all.begin(), all.end(), record);
        if (at == all.end() || *at != record) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(at - all.begin());
    }
};

namespace {

// Gives null for a NULL or unknown token, which the callers turn into an engine error.
const Answers::State* answers_of(duckdb_function_info info, duckdb_data_chunk input) {
    Registry& registry = registry_of(info);
    const auto token = token_of(input);
    if (!token) {
        return nullptr;
    }
    std::lock_guard lock(registry.mutex);
    const auto found = registry.answers.find(*token);
    return found == registry.answers.end() ? nullptr : found->second;
}

// Calls `answer(row, place)` for each row of the chunk with the place of its record.
template <class Answer>
void each_record(duckdb_function_info info, const Answers::State& state, duckdb_data_chunk input,
                 duckdb_vector output, Answer answer) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    duckdb_vector record_vector = duckdb_data_chunk_get_vector(input, 1);
    const auto* records = static_cast<const std::int64_t*>(duckdb_vector_get_data(record_vector));
    std::uint64_t* record_valid = duckdb_vector_get_validity(record_vector);
    duckdb_vector_ensure_validity_writable(output);
    std::uint64_t* out_valid = duckdb_vector_get_validity(output);
    // No place has this index, so the first row goes straight to the binary search.
    std::size_t hint = state.vectors.records.size();
    for (idx_t row = 0; row < rows; ++row) {
        if (!duckdb_validity_row_is_valid(record_valid, row)) {
            duckdb_validity_set_row_invalid(out_valid, row);
            continue;
        }
        const auto place = state.find(records[row], hint);
        // A record number that was not read before has no answer; the error ends the chunk, and
        // the rows after it are left unset.
        if (!place) {
            duckdb_scalar_function_set_error(info, "a record was not clustered");
            return;
        }
        answer(row, *place);
        // The next row is expected one place further on, which makes a chunk in record order a
        // plain walk through the arrays.
        hint = *place + 1;
    }
}

void cluster_of(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const Answers::State* state = answers_of(info, input);
    if (state == nullptr) {
        duckdb_scalar_function_set_error(info, "no clusters are being answered");
        return;
    }
    auto* out = static_cast<std::int32_t*>(duckdb_vector_get_data(output));
    each_record(info, *state, input, output,
                [&](idx_t row, std::size_t place) { out[row] = state->clusters[place]; });
}

void key_of(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const Answers::State* state = answers_of(info, input);
    duckdb_vector key_vector = duckdb_data_chunk_get_vector(input, 2);
    // The key index is the same constant in every row, so the first one is enough. With d = 2, key
    // 1 of the record at place 3 is values[3 * 2 + 1], the eighth value.
    const std::int32_t j = static_cast<const std::int32_t*>(duckdb_vector_get_data(key_vector))[0];
    if (state == nullptr || j < 0 || static_cast<std::size_t>(j) >= state->d) {
        duckdb_scalar_function_set_error(info, "no clusters are being answered");
        return;
    }
    auto* out = static_cast<double*>(duckdb_vector_get_data(output));
    const double* values = state->vectors.values.data();
    const std::size_t d = state->d;
    each_record(info, *state, input, output,
                [&](idx_t row, std::size_t place) { out[row] = values[place * d + j]; });
}

// The place function has two fixed arguments and then one DOUBLE per key, hence the varargs. All
// three are marked volatile because their results depend on what the registry holds at the time
// and not on the arguments alone.
Result<std::shared_ptr<Registry>> registry_for(db::Connection& conn) {
    return db::functions_state<Registry>(
        conn, "cluster.engine_vectors",
        {{.name = place_function,
          .parameters = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_BIGINT},
          .varargs = DUCKDB_TYPE_DOUBLE,
          .returns = DUCKDB_TYPE_BOOLEAN,
          .body = place,
          .is_volatile = true},
         {.name = cluster_function,
          .parameters = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_BIGINT},
          .returns = DUCKDB_TYPE_INTEGER,
          .body = cluster_of,
          .is_volatile = true},
         {.name = key_function,
          .parameters = {DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_BIGINT, DUCKDB_TYPE_INTEGER},
          .returns = DUCKDB_TYPE_DOUBLE,
          .body = key_of,
          .is_volatile = true}});
}

Vectors fresh_vectors(std::size_t n, std::size_t d) {
    return Vectors{base::FreshArray<std::int64_t>::of(n), base::FreshArray<double>::of(n * d)};
}

// The blocks' records in ascending order. A scan hands over runs of ascending record numbers, so
// ordering the blocks by their first record is mostly enough.
Vectors gather(std::vector<Block> blocks, std::size_t d) {
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.records.empty() || (!b.records.empty() && a.records.front() < b.records.front());
    });
    std::size_t n = 0;
    for (const auto& block : blocks) {
        n += block.records.size();
    }
    Vectors out = fresh_vectors(n, d);
    std::int64_t* record = out.records.data();
    double* value = out.values.data();
    for (auto& block : blocks) {
        record = std::copy(block.records.begin(), block.records.end(), record);
        value = std::copy(block.values.begin(), block.values.end(), value);
    }
    // Blocks whose ranges overlap are still out of order after the copy: 1, 2, 9 followed by 4, 5
    // fails this test and goes on to the full sort.
    if (std::is_sorted(out.records.begin(), out.records.end())) {
        return out;
    }
    // Sorts positions rather than records, so that each record's d keys can be moved along with
    // its number in a single pass.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return out.records[a] < out.records[b]; });
    Vectors sorted = fresh_vectors(n, d);
    for (std::size_t place = 0; place < n; ++place) {
        const std::size_t i = order[place];
        sorted.records[place] = out.records[i];
        std::copy_n(out.values.begin() + i * d, d, sorted.values.begin() + place * d);
    }
    return sorted;
}

} // namespace

// Reads the records of the base query with their keys as doubles. The result is ascending by
// record number and has only finite keys; a NULL, NaN or infinite key anywhere refuses the
// command.
planner::Planned<Vectors> read(db::Connection& conn, const plan::Interrupt& interrupt,
                               const std::string& base, const std::string& rn,
                               const std::vector<std::string>& keys) {
    TRY(interrupt.check());
    auto registry = TRY(registry_for(conn));
    Reading reading;
    reading.d = keys.size();
    std::int64_t token = 0;
    {
        // The reading has to be registered before the query starts, since place finds it by the
        // token written into the SQL.
        std::lock_guard lock((registry)->mutex);
        token = ++(registry)->next;
        (registry)->readings.emplace(token, &reading);
    }
    std::string arguments = text::format("{}, {}", token, rn);
    for (const auto& key : keys) {
        arguments += text::format(", CAST({} AS DOUBLE)", key);
    }
    auto placed =
        conn.query(text::format("SELECT count(*), count({}({})) FROM ({})", place_function, arguments, base));
    {
        // Removed before the query's result is examined: an early return on a failed query would
        // otherwise leave a pointer to a local variable in the registry.
        std::lock_guard lock((registry)->mutex);
        (registry)->readings.erase(token);
    }
    auto counts = TRY(std::move(placed));
    TRY(interrupt.check());
    // count(*) counts all records and the other count only those answered true, so 5 records with
    // one NULL key give 5 and 4.
    if (reading.not_finite.load() || counts.int64(0, 0) != counts.int64(1, 0)) {
        return general(std::string(invalid_keys));
    }
    return gather(std::move(reading.blocks), reading.d);
}

Answers::Answers(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Takes the entry out while the state still exists, as members are destroyed after this body. The
// state's share of the registry keeps the mutex alive until then.
Answers::~Answers() {
    std::lock_guard lock(state_->registry->mutex);
    state_->registry->answers.erase(state_->token);
}

// Takes over the vectors and clusters and makes them available to SQL until the returned object is
// destroyed. Expects one cluster per record, in the same order.
planner::Planned<std::shared_ptr<Answers>> Answers::offer(db::Connection& conn, Vectors vectors,
                                                          std::vector<std::int32_t> clusters) {
    auto registry = TRY(registry_for(conn));
    // Held by pointer so that its address, which goes into the registry, stays the same when
    // ownership moves to Answers.
    auto state = std::make_unique<State>();
    state->registry = std::move(registry);
    // Worked out before the vectors are moved away: 6 values for 3 records make 2 keys. Without
    // records it is 0, which avoids dividing by zero.
    state->d = vectors.records.empty() ? 0 : vectors.values.size() / vectors.records.size();
    state->vectors = std::move(vectors);
    state->clusters = std::move(clusters);
    {
        std::lock_guard lock(state->registry->mutex);
        state->token = ++state->registry->next;
        state->registry->answers.emplace(state->token, state.get());
    }
    return std::shared_ptr<Answers>(new Answers(std::move(state)));
}

// The SQL is valid only as long as this object lives, since it carries the token as a literal;
// record is the SQL expression for the record number.
std::string Answers::cluster_sql(const std::string& record) const {
    return text::format("{}({}, {})", cluster_function, state_->token, record);
}

// j counts from 0 in the order in which the keys were passed to read.
std::string Answers::key_sql(const std::string& record, std::size_t j) const {
    return text::format("{}({}, {}, {})", key_function, state_->token, record, j);
}

} // namespace analytics::commands::cluster_command_planner::engine_vectors
