/*
 * Computes edit distances counted in characters and makes them callable from SQL, next to the
 * leading-digits function. The engine hands levenshtein_vector a chunk of rows; each pair without
 * a NULL goes through levenshtein, which chooses between raw bytes and decoded code points and
 * lets distance do the arithmetic. A Scratch carries the buffers from one pair to the next.
 * Registration turns a ScalarFunction into the engine's own description, and a refusal comes back
 * as an error Result.
 */
#include "db/engine_functions.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "db/leading_digits.hpp"

namespace db {
namespace {

// The engine stores only valid UTF-8, so the lead byte tells the length.
void decode(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask strips the length bits, and each following byte adds six more: C3 A9 gives 3,
        // then 3 * 64 + 41 = 233, which is é.
        char32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += length;
    }
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One row of the classic table, after the common prefix and suffix are set aside (they never add
// to the distance).
template <class Char>
std::uint64_t distance(const Char* a, std::size_t n, const Char* b, std::size_t m,
                       std::vector<std::uint32_t>& row) {
    while (n > 0 && m > 0 && a[0] == b[0]) {
        ++a, ++b, --n, --m;
    }
    while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) {
        --n, --m;
    }
    // The distance is the same in both directions, so the shorter text becomes b and the row needs
    // only m + 1 entries.
    if (n < m) {
        std::swap(a, b);
        std::swap(n, m);
    }
    // "Jansen" and "Janssen" end here: trimming leaves nothing and "s", the swap makes n 1, and
    // the answer is 1.
    if (m == 0) {
        return n;
    }
    row.resize(m + 1);
    // Building the first j characters of b from an empty text takes j insertions.
    for (std::size_t j = 0; j <= m; ++j) {
        row[j] = static_cast<std::uint32_t>(j);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        std::uint32_t diagonal = row[0];
        row[0] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 1; j <= m; ++j) {
            // Until it is overwritten, row[j] belongs to the previous row, while row[j - 1] is
            // already of this one. The old value must be saved first, as the next column needs it
            // as its diagonal.
            const std::uint32_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[m];
}

struct Scratch {
    std::vector<char32_t> a, b;
    std::vector<std::uint32_t> row;
};

std::uint64_t levenshtein(std::string_view a, std::string_view b, Scratch& scratch) {
    // Both texts must be ASCII, since distance compares elements of one type; a byte is then a
    // whole character and decoding would change nothing.
    if (is_ascii(a) && is_ascii(b)) {
        return distance(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                        reinterpret_cast<const unsigned char*>(b.data()), b.size(), scratch.row);
    }
    decode(a, scratch.a);
    decode(b, scratch.b);
    return distance(scratch.a.data(), scratch.a.size(), scratch.b.data(), scratch.b.size(), scratch.row);
}

// Takes a reference because the engine keeps short strings inside the duckdb_string_t itself; a
// view into a copy would dangle.
std::string_view view(duckdb_string_t& s) { return {duckdb_string_t_data(&s), duckdb_string_t_length(s)}; }

void levenshtein_vector(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    duckdb_vector left = duckdb_data_chunk_get_vector(input, 0);
    duckdb_vector right = duckdb_data_chunk_get_vector(input, 1);
    auto* a = static_cast<duckdb_string_t*>(duckdb_vector_get_data(left));
    auto* b = static_cast<duckdb_string_t*>(duckdb_vector_get_data(right));
    std::uint64_t* a_valid = duckdb_vector_get_validity(left);
    std::uint64_t* b_valid = duckdb_vector_get_validity(right);
    auto* out = static_cast<std::int64_t*>(duckdb_vector_get_data(output));
    // Must come before the output mask is fetched: a vector without NULLs may have no mask to
    // write to.
    duckdb_vector_ensure_validity_writable(output);
    std::uint64_t* out_valid = duckdb_vector_get_validity(output);
    // One set of buffers per thread, so parallel calls do not share them and later chunks reuse
    // their capacity.
    thread_local Scratch scratch;
    for (idx_t i = 0; i < rows; ++i) {
        if (!duckdb_validity_row_is_valid(a_valid, i) || !duckdb_validity_row_is_valid(b_valid, i)) {
            duckdb_validity_set_row_invalid(out_valid, i);
            continue;
        }
        out[i] = static_cast<std::int64_t>(levenshtein(view(a[i]), view(b[i]), scratch));
    }
}

} // namespace

std::uint64_t levenshtein_chars(std::string_view a, std::string_view b) {
    Scratch scratch;
    return levenshtein(a, b, scratch);
}

Result<> register_scalar_function(duckdb_connection connection, const ScalarFunction& spec) {
    duckdb_scalar_function function = duckdb_create_scalar_function();
    // The engine wants a null-terminated name, which a string_view does not promise.
    const std::string name(spec.name);
    duckdb_scalar_function_set_name(function, name.c_str());
    for (const duckdb_type type : spec.parameters) {
        duckdb_logical_type logical = duckdb_create_logical_type(type);
        duckdb_scalar_function_add_parameter(function, logical);
        duckdb_destroy_logical_type(&logical);
    }
    if (spec.varargs != DUCKDB_TYPE_INVALID) {
        duckdb_logical_type logical = duckdb_create_logical_type(spec.varargs);
        duckdb_scalar_function_set_varargs(function, logical);
        duckdb_destroy_logical_type(&logical);
    }
    duckdb_logical_type returns = duckdb_create_logical_type(spec.returns);
    duckdb_scalar_function_set_return_type(function, returns);
    duckdb_destroy_logical_type(&returns);
    if (spec.is_volatile) {
        duckdb_scalar_function_set_volatile(function);
    }
    duckdb_scalar_function_set_function(function, spec.body);
    if (spec.extra != nullptr) {
        duckdb_scalar_function_set_extra_info(function, spec.extra, spec.drop_extra);
    }
    // The outcome is kept so that the local description is destroyed on success and failure alike.
    const bool registered = duckdb_register_scalar_function(connection, function) == DuckDBSuccess;
    duckdb_destroy_scalar_function(&function);
    if (!registered) {
        return fail("could not register the function " + name);
    }
    return {};
}

Result<> register_engine_functions(duckdb_connection connection) {
    TRY(register_scalar_function(connection, {.name = levenshtein_function,
                                              .parameters = {DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR},
                                              .returns = DUCKDB_TYPE_BIGINT,
                                              .body = levenshtein_vector}));
    return register_scalar_function(connection, leading_digits_scalar());
}

} // namespace db
