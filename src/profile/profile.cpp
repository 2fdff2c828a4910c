#include "profile/profile.hpp"

#include "base/logging.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "store/catalog.hpp"

namespace profile {

namespace {

// The catalogue id of a table of "main", or "name:" and its lower-cased name while the catalogue
// has no row for it. Session results have no key: they are never cached.
Result<std::optional<std::string>> cache_key(db::Connection& conn, const TableRef& ref) {
    // Nor are the tables of a read-only folder, which cannot keep a cache.
    if (ref.is_result() || conn.database()->read_only()) {
        return std::optional<std::string>();
    }
    TRY(catalog::ensure(conn));
    auto row = TRY(conn.query_params(
        text::format("SELECT id FROM {}.tables WHERE lower(name) = lower(?)", names::quote_ident("_meta")),
        ref.name));
    if (row.row_count() > 0) {
        if (auto id = row.text(0, 0)) {
            return std::optional<std::string>(*id);
        }
    }
    return std::optional<std::string>(text::format("name:{}", unicode::to_lower(ref.name)));
}

} // namespace

Result<TableProfile> profile(db::Connection& conn, std::string_view table, bool refresh) {
    auto name = TRY(catalog::resolve(conn, table));
    auto columns = TRY(query::columns(conn, name));
    auto rows = TRY(query::row_count(conn, name));
    const TableRef ref = TableRef::parse(name);
    auto key = TRY(cache_key(conn, ref));
    const std::string shape = signature(rows, columns);

    if (!refresh && key) {
        TRY(ensure(conn));
        auto body = TRY(cached(conn, *key, shape));
        if (body) {
            if (auto stored = from_json_text(*body)) {
                stored->table = name;
                return *stored;
            }
        }
    }

    auto computed = TRY(compute(conn, ref, columns, rows));
    if (key) {
        if (auto kept = store(conn, *key, shape, computed); !kept) {
            logging::warn("profile",
                          text::format("could not cache profile of '{}': {}", name, kept.error().message));
        }
    }
    computed.table = name;
    return computed;
}

} // namespace profile
