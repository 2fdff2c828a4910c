#include "analytics/plan/commands/duplicates/duplicates_command_planner.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/plan/commands/summary_support.hpp"
#include "analytics/plan/sqlgen.hpp"
#include "base/names.hpp"
#include "base/text.hpp"
#include "db/database.hpp"

namespace analytics::commands::duplicates_command_planner {
namespace {

// `base`, or `base` followed by "_2", "_3", ... : the first that no input column has, ignoring case.
std::string unique_name(const std::vector<ColumnInfo>& columns, const std::string& base) {
    auto taken = [&](const std::string& name) {
        for (const auto& column : columns) {
            if (names::equal_ignore_ascii_case(column.name, name)) {
                return true;
            }
        }
        return false;
    };
    if (!taken(base)) {
        return base;
    }
    for (std::size_t n = 2;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

// The hashes of the duplicated keys travel to the statement through this temporary table of the
// run's own connection.
constexpr std::string_view repeated_table = "__tessra_work_dup_hashes";

// Above this many records the hashes are left to the engine, whose grouping can spill to disk.
constexpr std::uint64_t most_hashed_records = 50'000'000;

// Records with equal keys have equal engine hashes (the engine's grouping relies on it, NULLs and
// signed zeros included), so the records whose hash occurs once cannot be duplicated and need not
// reach the grouping. Only the hash's low 32 bits are kept, which halves the memory the pass takes:
// that can join hashes, never part them, and the few records it joins by chance (about n^2 / 2^33
// pairs) are told apart by the grouping.
constexpr std::uint64_t hash_mask = 0xffffffff;

struct Repeated {
    std::vector<std::uint32_t> hashes; // occurring more than once, each once
    std::uint64_t records = 0;         // the records that carry one of them
    std::uint64_t total = 0;           // all records
};

// Sorts the hashes a byte at a time from the lowest.
void sort_hashes(std::vector<std::uint32_t>& hashes) {
    std::vector<std::uint32_t> other(hashes.size());
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t starts[257] = {};
        for (const std::uint32_t h : hashes) {
            ++starts[((h >> shift) & 0xff) + 1];
        }
        for (std::size_t b = 1; b < 257; ++b) {
            starts[b] += starts[b - 1];
        }
        for (const std::uint32_t h : hashes) {
            other[starts[(h >> shift) & 0xff]++] = h;
        }
        hashes.swap(other);
    }
}

// The keys' hashes of every record, read in steps of the run, and the hashes found repeated.
struct Reading {
    std::uint64_t records = 0; // as counted before the read
    std::vector<std::uint32_t> hashes;
    bool usable = true; // every hash is a BIGINT that is never NULL, and no more came than counted
    std::vector<std::uint32_t> repeated;
};

// The hashes occurring more than once in the reading.
Repeated repeated_in(std::vector<std::uint32_t>& hashes) {
    sort_hashes(hashes);
    Repeated out;
    out.total = hashes.size();
    for (std::size_t i = 0; i < hashes.size();) {
        std::size_t end = i + 1;
        while (end < hashes.size() && hashes[end] == hashes[i]) {
            ++end;
        }
        if (end - i > 1) {
            out.hashes.push_back(hashes[i]);
            out.records += end - i;
        }
        i = end;
    }
    return out;
}

planner::Planned<void> store_hashes(db::Connection& conn, const std::vector<std::uint32_t>& hashes) {
    TRY(conn.execute(
        text::format("CREATE OR REPLACE TEMP TABLE {} (__h BIGINT)", names::quote_ident(repeated_table))));
    auto appender = TRY(db::Appender::create_temporary(conn, std::string(repeated_table)));
    for (const std::uint32_t h : hashes) {
        Result<> row = appender.append(static_cast<std::int64_t>(h));
        row = row ? appender.end_row() : row;
        TRY(std::move(row));
    }
    TRY(appender.close());
    return {};
}

} // namespace

planner::Planned<plan::PlannedCommand> plan(DuplicatesCommand command, const planner::Context& context) {
    const std::string rn = context.work.rn();
    auto input = TRY(context.base(command.scope));
    std::vector<std::string> keys;
    if (!command.keys) {
        for (const auto& column : context.columns) {
            keys.push_back(names::quote_ident(column.name));
        }
    } else {
        for (const auto& key : *command.keys) {
            auto sql = TRY(context.key(key));
            // A key named again adds nothing to the comparison, and thousands of copies of one name
            // keep the engine in its planning, where a cancel cannot reach it, for minutes.
            if (std::find(keys.begin(), keys.end(), sql) == keys.end()) {
                keys.push_back(std::move(sql));
            }
        }
    }
    const std::string group_name = unique_name(context.columns, "GROUP_NUM");
    const std::string group = names::quote_ident(group_name);
    const std::string count = context.work.column("dup_count");
    // The keys as columns of their own, so that the groups can be joined back on them.
    std::vector<std::string> keyed;
    std::vector<std::string> helpers;
    std::vector<std::string> on;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        helpers.push_back(context.work.column("dup_key" + std::to_string(i)));
        keyed.push_back(keys[i] + " AS " + helpers.back());
        // Missing keys are equal to each other, as they are when grouping.
        on.push_back(text::format("t.{} IS NOT DISTINCT FROM g.{}", helpers.back(), helpers.back()));
    }
    const std::string helper_list = summary_support::join(helpers, ", ");

    std::string projection;
    if (std::holds_alternative<other_selection::All>(command.other)) {
        projection = "* EXCLUDE (" + rn + ", " + count + ", " + helper_list + ")";
    } else {
        std::vector<std::string> items = keys;
        if (const auto* list = std::get_if<other_selection::List>(&command.other)) {
            for (const auto& name : list->names) {
                auto field = TRY(context.field(name));
                if (std::find(items.begin(), items.end(), field) == items.end()) {
                    items.push_back(std::move(field));
                }
            }
        }
        projection = summary_support::join(items, ", ");
    }
    // Most records of a large table usually have a key of their own. Those are set aside by one
    // pass over the keys' hashes in the run, so that only the records that may be duplicated are
    // grouped; when they are most of the records, the pass would save nothing and is skipped.
    const std::string hashed =
        text::format("CAST(hash({}) & {} AS BIGINT)", summary_support::join(keys, ", "), hash_mask);
    const std::string hash_sql =
        text::format("SELECT {} FROM ({})", hashed, sqlgen::to_sql(input, context.work));

    // The rest of the plan, once the pass has told whether it narrows the records to group.
    auto finish = [=, input = std::move(input), to = command.output.to,
                   append = command.output.append](bool narrowed) -> plan::Next {
        plan::LogicalPlan candidates = input;
        if (narrowed) {
            candidates = plan::select("SELECT * FROM ({}) WHERE {} IN (SELECT __h FROM temp.main.{})",
                                      std::move(candidates), hashed, names::quote_ident(repeated_table));
        }
        // The duplicated keys are found by grouping (no sort of the records) and numbered in key
        // order; the records are then joined to their group, and ordered by group and record order
        // through one composite number rather than a numbering sort of their own. The few records
        // left after the hash pass are kept between the grouping and the join rather than picked
        // out twice.
        plan::LogicalPlan rows = plan::select(
            "WITH __dup_rows AS {}MATERIALIZED (SELECT *, {} FROM ({})) SELECT (CAST({} AS HUGEINT) << 64) + "
            "{} AS "
            "{}, {}, {} AS {} FROM (SELECT t.*, g.{} FROM __dup_rows t JOIN (SELECT {}, row_number() OVER "
            "(ORDER "
            "BY {}) AS {} FROM (SELECT {} FROM __dup_rows GROUP BY ALL HAVING count(*) > 1)) g ON {})",
            narrowed ? "" : "NOT ", summary_support::join(keyed, ", "), std::move(candidates), count, rn, rn,
            projection, count, group, count, helper_list, helper_list, count, helper_list,
            summary_support::join(on, " AND "));
        plan::PlannedCommand planned = planner::table("DUPLICATES", std::move(rows), to, append, false);
        planned.group_column = group_name;
        return planned;
    };

    // A failed pass (a key the engine cannot compute) narrows nothing: the statement then fails
    // with the command's usual message. Only a cancel ends the command in the pass.
    auto reading = std::make_shared<Reading>();
    const plan::step::Work store{
        "store the repeated key hashes",
        [reading, finish](db::Connection& conn, const plan::Interrupt&) -> plan::Next {
            TRY(store_hashes(conn, reading->repeated));
            return finish(true);
        }};
    const plan::step::Chunks hashes{
        hash_sql,
        [reading](const db::Chunk& chunk) -> std::expected<bool, analytics::error::CommandError> {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk.raw(), 0);
            if (chunk.type(0) != DUCKDB_TYPE_BIGINT || duckdb_vector_get_validity(vector) != nullptr ||
                reading->hashes.size() + chunk.size() > reading->records) {
                reading->usable = false;
                return false;
            }
            const auto* values = static_cast<const std::int64_t*>(duckdb_vector_get_data(vector));
            for (std::uint64_t row = 0; row < chunk.size(); ++row) {
                reading->hashes.push_back(static_cast<std::uint32_t>(values[row]));
            }
            return true;
        },
        [reading, finish, store](std::expected<bool, analytics::error::CommandError> read) -> plan::Next {
            if (!read || !reading->usable) {
                return finish(false);
            }
            Repeated repeated = repeated_in(reading->hashes);
            reading->hashes = {};
            if (repeated.records * 2 > repeated.total) {
                return finish(false);
            }
            reading->repeated = std::move(repeated.hashes);
            return plan::after("DUPLICATES", store);
        }};
    return plan::after(
        "DUPLICATES",
        plan::step::Rows{text::format("SELECT count(*) FROM ({})", hash_sql),
                         [reading, finish, hashes](Result<db::QueryResult> counted) -> plan::Next {
                             if (!counted) {
                                 return finish(false);
                             }
                             reading->records = static_cast<std::uint64_t>(counted->int64(0, 0).value_or(0));
                             if (reading->records > most_hashed_records) {
                                 return finish(false);
                             }
                             // Fresh memory is slow to touch the first time, so the hashes go straight
                             // into one buffer of their final size.
                             reading->hashes.reserve(reading->records);
                             return plan::after("DUPLICATES", hashes);
                         }});
}

} // namespace analytics::commands::duplicates_command_planner
