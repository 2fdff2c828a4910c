#pragma once
// Saved command scripts of a folder (`_meta.scripts`). The body is the interface's JSON document,
// stored byte for byte; saves are guarded by a version so an outdated copy never overwrites.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "db/database.hpp"

struct ScriptInfo {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::uint32_t step_count = 0;
    std::vector<std::string> table_ids;
    std::int64_t version = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};

struct Script {
    ScriptInfo info;
    std::string body; // sent as a JSON string, not embedded
};

// What "save_script" receives; no id means a new script, no version skips the version check.
struct ScriptSave {
    std::optional<std::string> id;
    std::optional<std::int64_t> version;
    std::string name;
    std::optional<std::string> description;
    std::string body;
    std::vector<std::string> table_ids;
    std::uint32_t step_count = 0;
};

void to_json(nlohmann::ordered_json& j, const ScriptInfo& info);
void to_json(nlohmann::ordered_json& j, const Script& script);

namespace scripts {

// "_meta".scripts
std::string table();
Result<> ensure(db::Connection& conn);
Result<ScriptInfo> info_from_row(const db::QueryResult& rows, std::uint64_t row);
// Ordered by lower-cased name, then id.
Result<std::vector<ScriptInfo>> list(db::Connection& conn);
Result<Script> get(db::Connection& conn, std::string_view id);
Result<Script> save(db::Connection& conn, const ScriptSave& save);
Result<> delete_script(db::Connection& conn, std::string_view id);

} // namespace scripts
