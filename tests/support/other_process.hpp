#pragma once
// Another process that holds a database file open, as a second copy of the app or the DuckDB CLI
// would. It re-runs this test binary with only the helper test ConnectionsHelper.HoldDatabaseOpen
// (in connections_test.cpp), so it serves the tests of store_tests.
#include <sys/types.h>

#include <filesystem>

namespace testing_support {

class OtherProcess {
  public:
    explicit OtherProcess(const std::filesystem::path& database);
    ~OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;
    // True once the other process has the database open.
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool ready_ = false;
};

} // namespace testing_support
