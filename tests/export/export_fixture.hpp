/*
 * Supplies the setup and read-back shared by the export tests. A test creates a ScratchDir, opens
 * a database file inside it, fills it with run, and gets the query for a table from whole. After
 * the export, read_bytes returns the file's exact content and entries shows what was left in the
 * directory.
 */
#pragma once
// A folder database on disk and a scratch directory for the export tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/database.hpp"
#include "export/export_query.hpp"
#include "store/query.hpp"

namespace export_test {

class ScratchDir {
  public:
    ScratchDir() {
        static int counter = 0;
        // The process id keeps test processes running side by side apart, and the counter
        // separates directories made within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("tessra-export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Every entry of the directory, hidden temporary files included.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline db::Connection open_database(const std::filesystem::path& file) {
    auto database = db::Database::open(file.string());
    EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
    auto conn = (*database)->connect();
    EXPECT_TRUE(conn.has_value());
    return *conn;
}

inline void run(db::Connection& conn, const std::string& sql) {
    auto r = conn.execute(sql);
    // ASSERT_TRUE returns from run alone, so after a failed statement the calling test is marked
    // failed but carries on.
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().message;
}

// Every column and row of a table in rowid order, as the writers receive it.
inline query_engine::ExportQuery whole(db::Connection& conn, const std::string& table) {
    query_engine::ExportQuery q;
    auto columns = query::columns(conn, table);
    EXPECT_TRUE(columns.has_value());
    q.columns = columns.value_or(std::vector<ColumnInfo>{});
    q.tail = "FROM " + TableRef::parse(table).sql() + " ORDER BY rowid";
    return q;
}

inline std::vector<std::string> names_of(const query_engine::ExportQuery& q) {
    std::vector<std::string> out;
    for (const auto& c : q.columns) {
        out.push_back(c.name);
    }
    return out;
}

} // namespace export_test
