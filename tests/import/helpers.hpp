#pragma once
// Shared set-up of the import tests: an engine on a temporary folder, small files written by the
// tests themselves, and one-value queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "db/database.hpp"

namespace import_test {

inline db::Connection open_connection(const std::string& path = "") {
    auto database = db::Database::open(path);
    EXPECT_TRUE(database.has_value()) << (database ? "" : database.error().message);
    auto conn = (*database)->connect();
    EXPECT_TRUE(conn.has_value());
    return *conn;
}

// A directory of its own under the system's temporary folder, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("tessra_import_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        write_to(file(name), content);
        return file(name);
    }
    static void write_to(const std::string& path, const std::string& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::optional<std::string> scalar(db::Connection& conn, const std::string& sql) {
    auto r = conn.query(sql);
    EXPECT_TRUE(r.has_value()) << sql << "\n" << (r ? "" : r.error().message);
    if (!r || r->row_count() == 0) {
        return std::nullopt;
    }
    return r->text(0, 0);
}

inline std::int64_t count(db::Connection& conn, const std::string& sql) {
    auto v = scalar(conn, sql);
    return v ? std::stoll(*v) : -1;
}

} // namespace import_test
