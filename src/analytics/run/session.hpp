#pragma once
// The in-memory state of the command language for every folder of the running process: which
// folder sessions have started since launch, each folder's script variables, and the tables and
// options that OPEN leaves behind. Nothing of it reaches the disk.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/lang/error.hpp"
#include "analytics/plan/binder.hpp"
#include "db/database.hpp"

namespace analytics {

// One script variable as the interface sees it.
struct VarInfo {
    std::string name;
    std::string value;
    std::string kind; // the type's display name
};

void to_json(nlohmann::ordered_json& out, const VarInfo& info);

// Every map is keyed by the session key: the folder database's path as text. Entries are only
// added or replaced.
struct StateInner {
    std::map<std::string, binder::Variables, std::less<>> session_variables;
    std::set<std::string, std::less<>> started_sessions;
    std::map<std::string, std::string, std::less<>> primary_tables;
    std::map<std::string, std::string, std::less<>> secondary_tables;
    std::map<std::string, std::string, std::less<>> open_options;
};

// A handle: copies share one state, guarded by one mutex.
class AnalyticsState {
  public:
    AnalyticsState() : shared_(std::make_shared<Shared>()) {}

    // Makes sure the folder has its result bookkeeping and, the first time since launch, drops the
    // session results an earlier run of the program left. Holds the lock throughout, so a folder's
    // first use delays every other call that needs the state.
    Result<> start_session(std::string_view key, db::Connection& conn);
    // Stores the variables in list order, replacing any of the same name (compared exactly).
    void set_variables(std::string_view key, std::vector<std::pair<std::string, binder::Variable>> variables);
    // A copy of the folder's variables.
    binder::Variables variables(std::string_view key) const;
    // Sorted by name, byte for byte.
    std::vector<VarInfo> variable_list(std::string_view key) const;

    // Runs `work` on the maps under the lock. Work must not call back into the state.
    template <class Work> decltype(auto) locked(Work&& work) const {
        const std::lock_guard lock(shared_->mutex);
        return std::forward<Work>(work)(shared_->inner);
    }

  private:
    struct Shared {
        std::mutex mutex;
        StateInner inner;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace analytics
