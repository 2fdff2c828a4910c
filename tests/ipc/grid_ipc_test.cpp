// The grid's replies as the headless driver writes them: compact JSON with keys in their order.
#include <gtest/gtest.h>

#include "support/ipc_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Drives one program through its process in a fixed order: folder, table, page, distinct values,
// then a refused filter, each relying on the folder and table made first. The last three replies
// are matched as raw text, not as parsed JSON, so key order, spacing and the quotes around numbers
// are part of what is checked.
TEST(GridIpc, RepliesAreWrittenExactly) {
    testing_support::TempDir dir;
    testing_support::IpcProcess ipc(dir.path());
    ASSERT_TRUE(ipc.call("create_folder", {{"workspace_id", "workspace"}, {"name", "Audit"}}).ok);
    const Json folder = {{"workspace_id", "workspace"}, {"folder_id", "audit"}};
    Json made = folder;
    made["table_name"] = "t";
    made["columns"] = Json::parse(R"([{"name":"k","kind":"text"},{"name":"n","kind":"integer"}])");
    made["rows"] = Json::parse(R"([{"k":"a","n":"1"},{"k":"","n":null},{"k":null,"n":"3"}])");
    auto created = ipc.call("create_table_from_rows", made);
    ASSERT_TRUE(created.ok) << created.error();

    Json query = folder;
    query["table"] = "t";
    query["query_model"] = Json::parse(R"({"sort":[{"field":"n","direction":"desc"}],"limit":2})");
    query["op_id"] = "q1";
    auto page = ipc.call("execute_query", query);
    // Descending n puts record 3 before record 1; record 2, whose n is null, falls outside the
    // limit of 2 but still counts in the total of 3.
    EXPECT_NE(page.line.find(R"("value":{"rows":[[null,"3"],["a","1"]],"total_count":3,"columns":["k","n"],)"
                             R"("record_numbers":[3,1]}})"),
              std::string::npos)
        << page.line;

    Json distinct = folder;
    distinct["table"] = "t";
    distinct["column"] = "k";
    auto values = ipc.call("distinct_values", distinct);
    // The null in k is left out while the empty string stays.
    EXPECT_NE(values.line.find(R"("value":{"values":["","a"],"truncated":false}})"), std::string::npos)
        << values.line;

    // Replaces just the model; the table and "q1" are sent again.
    query["query_model"] = Json::parse(R"({"filters":{"n":{"condition":">","value":"x"}}})");
    auto refused = ipc.call("execute_query", query);
    EXPECT_NE(refused.line.find(R"("ok":false,"error":"'x' is not a valid BIGINT value for column 'n'")"),
              std::string::npos)
        << refused.line;
    // A refused query must not change the exit status.
    EXPECT_EQ(ipc.finish(), 0);
}

} // namespace
