/*
 * Keeps one serialized profile per key in a table of the quoted `_meta` schema and hands it back
 * only while its signature still matches. Lookups need that table to exist, so `ensure` comes
 * before `cached`; `store` runs it itself.
 */
#include "base/names.hpp"
#include "base/text.hpp"
#include "profile/profile.hpp"

namespace profile {

std::string cache_table() { return text::format("{}.profiles", names::quote_ident("_meta")); }

Result<> ensure(db::Connection& conn) {
    return conn.execute(text::format("CREATE SCHEMA IF NOT EXISTS {};\n"
                                     "         CREATE TABLE IF NOT EXISTS {} (\n"
                                     "             key VARCHAR PRIMARY KEY, signature VARCHAR, body VARCHAR, "
                                     "generated_at BIGINT);",
                                     names::quote_ident("_meta"), cache_table()));
}

Result<std::optional<std::string>> cached(db::Connection& conn, const std::string& key,
                                          const std::string& signature) {
    auto r = TRY(conn.query_params(
        text::format("SELECT body FROM {} WHERE key = ? AND signature = ?", cache_table()), key, signature));
    // A miss, from an unknown key or an outdated signature, is an empty success; only a failed
    // query is an error.
    if (r.row_count() == 0) {
        return std::optional<std::string>();
    }
    return r.text(0, 0);
}

Result<> store(db::Connection& conn, const std::string& key, const std::string& signature,
               const TableProfile& profile) {
    TRY(ensure(conn));
    const std::string body = to_json_text(profile);
    // Matches by key alone, so a row with an older signature goes too and the insert does not
    // clash with it.
    TRY(conn.query_params(text::format("DELETE FROM {} WHERE key = ?", cache_table()), key));
    TRY(conn.query_params(text::format("INSERT INTO {} VALUES (?, ?, ?, ?)", cache_table()), key, signature,
                          body, static_cast<std::int64_t>(profile.generated_at)));
    return {};
}

} // namespace profile
