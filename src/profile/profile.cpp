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
    if (auto made = catalog::ensure(conn); !made) {
        return forward_error(std::move(made));
    }
    auto row = conn.query_params(
        text::format("SELECT id FROM {}.tables WHERE lower(name) = lower(?)", names::quote_ident("_meta")),
        ref.name);
    if (!row) {
        return forward_error(std::move(row));
    }
    if (row->row_count() > 0) {
        if (auto id = row->text(0, 0)) {
            return std::optional<std::string>(*id);
        }
    }
    return std::optional<std::string>(text::format("name:{}", unicode::to_lower(ref.name)));
}

} // namespace

Result<TableProfile> profile(db::Connection& conn, std::string_view table, bool refresh) {
    auto name = catalog::resolve(conn, table);
    if (!name) {
        return forward_error(std::move(name));
    }
    auto columns = query::columns(conn, *name);
    if (!columns) {
        return forward_error(std::move(columns));
    }
    auto rows = query::row_count(conn, *name);
    if (!rows) {
        return forward_error(std::move(rows));
    }
    const TableRef ref = TableRef::parse(*name);
    auto key = cache_key(conn, ref);
    if (!key) {
        return forward_error(std::move(key));
    }
    const std::string shape = signature(*rows, *columns);

    if (!refresh && *key) {
        if (auto made = ensure(conn); !made) {
            return forward_error(std::move(made));
        }
        auto body = cached(conn, **key, shape);
        if (!body) {
            return forward_error(std::move(body));
        }
        if (*body) {
            if (auto stored = from_json_text(**body)) {
                stored->table = *name;
                return *stored;
            }
        }
    }

    auto computed = compute(conn, ref, *columns, *rows);
    if (!computed) {
        return forward_error(std::move(computed));
    }
    if (*key) {
        if (auto kept = store(conn, **key, shape, *computed); !kept) {
            logging::warn("profile",
                          text::format("could not cache profile of '{}': {}", *name, kept.error().message));
        }
    }
    computed->table = *name;
    return computed;
}

} // namespace profile
