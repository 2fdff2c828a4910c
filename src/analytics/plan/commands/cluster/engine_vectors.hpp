#pragma once
// The key vectors go between the engine and the clustering without being streamed row by row: an
// engine function called on the engine's own threads hands each chunk of records to this process,
// and after the clustering other engine functions answer each record's cluster and keys by its
// record number, so that the stored result is one statement over the input with no table of
// clusters to write and join. Each run names its data with a token, so parallel runs never mix.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/plan/commands/planner.hpp"
#include "analytics/plan/interrupt.hpp"
#include "base/fresh_array.hpp"
#include "db/database.hpp"

namespace analytics::commands::cluster_command_planner::engine_vectors {

struct Vectors {
    base::FreshArray<std::int64_t> records; // ascending
    base::FreshArray<double> values;        // records.size() rows of d keys
};

// The rows of `base` in the order of its record-number column `rn`: the record numbers and the
// DOUBLE expressions `keys` of each. A NULL or a value that is not finite fails with the CLUSTER
// message; `interrupt` is asked before and after the read.
planner::Planned<Vectors> read(db::Connection& conn, const plan::Interrupt& interrupt,
                               const std::string& base, const std::string& rn,
                               const std::vector<std::string>& keys);

// The clusters and keys of the records, offered to the engine for as long as this lives.
class Answers {
  public:
    // `clusters` holds each record's 1-based cluster, in the order of `vectors`.
    static planner::Planned<std::shared_ptr<Answers>> offer(db::Connection& conn, Vectors vectors,
                                                            std::vector<std::int32_t> clusters);

    // The SQL that answers the cluster (INTEGER) and key `j` (DOUBLE) of the record numbered `record`.
    std::string cluster_sql(const std::string& record) const;
    std::string key_sql(const std::string& record, std::size_t j) const;

    ~Answers();
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    struct State;

  private:
    explicit Answers(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace analytics::commands::cluster_command_planner::engine_vectors
