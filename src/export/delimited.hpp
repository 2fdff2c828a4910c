#pragma once
// Csv, txt and json files, written from the export query's rows streamed in order, laid out byte for
// byte as the engine's own COPY lays them out.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "db/database.hpp"
#include "export/export_query.hpp"
#include "export/records.hpp"

namespace export_ {

// Names made unique for the engine, which takes names differing only in ASCII case as one:
// a, A, a become a, A (2), a (3).
std::vector<std::string> unique_keys(const std::vector<std::string>& names);

struct DelimitedOptions {
    ExportFormat format = ExportFormat::csv; // csv, txt or json
    char delimiter = ',';                    // one ASCII character, checked by the caller
    bool include_header = true;
    bool guard_formulas = false;
};

// Writes the rows of `query` into `temp` and answers the number of rows written. Leaves whatever
// the engine wrote behind on failure; removing it is the caller's step.
Result<std::uint64_t> copy_to(db::Connection& conn, const query_engine::ExportQuery& query,
                              const std::vector<std::string>& headers, const DelimitedOptions& options,
                              const std::filesystem::path& temp, const std::atomic<bool>& cancel);

} // namespace export_
