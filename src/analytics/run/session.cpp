/*
 * Keeps each folder's script variables and the set of started sessions behind the one mutex that
 * all copies of the handle share. Starting a session prepares the result tables and clears old
 * results once per key; the variable calls work on the maps alone and hand out copies, so callers
 * never hold references into the shared state.
 */
#include "analytics/run/session.hpp"

#include <algorithm>

#include "analytics/run/results.hpp"

namespace analytics {

void to_json(nlohmann::ordered_json& out, const VarInfo& info) {
    out = nlohmann::ordered_json{{"name", info.name}, {"value", info.value}, {"kind", info.kind}};
}

Result<> AnalyticsState::start_session(std::string_view key, db::Connection& conn) {
    const std::lock_guard lock(shared_->mutex);
    // Runs on every call, even for a key already started, so missing bookkeeping tables are made
    // again.
    TRY(results::ensure(conn));
    auto& started = shared_->inner.started_sessions;
    if (started.contains(key)) {
        return {};
    }
    // A read-only folder is read as it is; its earlier results are cleared once it can be written.
    if (conn.database()->read_only()) {
        // The key stays unrecorded, so a later call with a writable database still does the
        // clearing.
        return {};
    }
    TRY(results::clear_session(conn));
    // Recorded only after the clearing succeeded: a failure above returns early and the next call
    // tries again.
    started.emplace(key);
    return {};
}

void AnalyticsState::set_variables(std::string_view key,
                                   std::vector<std::pair<std::string, binder::Variable>> variables) {
    const std::lock_guard lock(shared_->mutex);
    auto& map = shared_->inner.session_variables;
    auto it = map.find(key);
    if (it == map.end()) {
        it = map.emplace(std::string(key), binder::Variables{}).first;
    }
    // When the list holds a name twice, the later value wins.
    for (auto& [name, variable] : variables) {
        it->second.insert_or_assign(std::move(name), std::move(variable));
    }
}

binder::Variables AnalyticsState::variables(std::string_view key) const {
    const std::lock_guard lock(shared_->mutex);
    const auto& map = shared_->inner.session_variables;
    const auto it = map.find(key);
    return it == map.end() ? binder::Variables{} : it->second;
}

std::vector<VarInfo> AnalyticsState::variable_list(std::string_view key) const {
    std::vector<VarInfo> out;
    // `variables` takes the lock itself and returns a copy, so this loop runs unlocked; locking
    // here first would deadlock on the non-recursive mutex.
    for (const auto& [name, variable] : variables(key)) {
        out.push_back(VarInfo{name, variable.display, std::string(variable.ty.display_name())});
    }
    // std::map already iterates in byte order of the names; the sort states the contract.
    std::stable_sort(out.begin(), out.end(),
                     [](const VarInfo& a, const VarInfo& b) { return a.name < b.name; });
    return out;
}

} // namespace analytics
