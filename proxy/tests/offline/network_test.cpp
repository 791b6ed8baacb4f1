// The network namespace: replication and RPC listings over the reflection tables.
#include <gtest/gtest.h>

#include "offline_fixture.h"

namespace offline_test {
namespace {

// Adds network rows to the base engine rows, so APawn's ServerMove turns up in the RPC listings
// though it is not inserted here. By class and module the six properties form three groups: AChar
// in Engine with 4, AChar in Other with 1 and APawn in Engine with 1.
class network : public offline_db {
protected:
    void SetUp() override {
        // The base must run first: it creates the tables that the inserts below fill.
        offline_db::SetUp();
        engine_sql(R"sql(
INSERT INTO reflect_ufunctions VALUES
  ('AChar', 'ServerJump', 'void', 1, 'Engine', 'Server, Reliable', 0),
  ('AChar', 'ClientNotify', 'void', 0, 'Engine', 'Client', 0),
  ('AChar', 'MulticastBoom', 'void', 0, 'Engine', 'NetMulticast', 0),
  ('AChar', 'Both', 'void', 0, 'Engine', 'Server, Client', 0),
  ('AChar', 'lower', 'void', 0, 'Engine', 'server', 0),
  ('AChar', 'OnRep_Health', 'void', 0, 'Engine', '', 0),
  ('AChar', 'OnRepX', 'void', 0, 'Engine', '', 0),
  ('AChar', 'OnRep', 'void', 0, 'Engine', '', 0);
INSERT INTO reflect_replicated_properties VALUES
  ('AChar', 'Health', 'Engine', 'ReplicatedUsing', 'OnRep_Health'),
  ('AChar', 'Armor', 'Engine', 'ReplicatedUsing', 'OnRep_Armor'),
  ('AChar', 'Stamina', 'Other', 'ReplicatedUsing', 'OnRep_Health'),
  ('AChar', 'Speed', 'Engine', 'Replicated', ''),
  ('AChar', 'Empty', 'Engine', 'ReplicatedUsing', ''),
  ('APawn', 'Ctrl', 'Engine', 'Replicated', NULL);
)sql");
    }
    // Runs an action that should succeed and returns its parsed answer. EXPECT does not stop the
    // test, so an error answer is reported here with its text and still handed to the caller.
    json ok(const std::string& action, const json& params = json::object()) {
        const answer result = run("network", action, params);
        EXPECT_FALSE(result.is_error) << action << " " << params << ": " << result.text;
        return result.parsed();
    }
    // Collects one field of each item in answer order, so comparisons check sorting as well as
    // content. The field must be present and hold a string in each item.
    static std::vector<std::string> names(const json& list, const char* key) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item[key]);
        return out;
    }
};

TEST_F(network, ListReplicatedClasses) {
    // Three groups with a limit of 2 give a full page and a cursor, then a page with the one group
    // left.
    const answer result = run("network", "list_replicated_classes", {{"limit", 2}});
    ASSERT_FALSE(result.is_error) << result.text;
    // ordered_json keeps the order of keys, so this comparison also fixes the field order inside
    // each row.
    const ordered_json first = result.ordered();
    EXPECT_EQ(first["classes"], ordered_json::parse(R"([
        {"owning_class": "AChar", "cpp_module": "Engine", "replicated_property_count": 4},
        {"owning_class": "APawn", "cpp_module": "Engine", "replicated_property_count": 1}])"));
    // The estimate counts groups: 3, not the 6 property rows and not the 2 rows of this page.
    EXPECT_EQ(first["total_estimate"], 3);
    const json second = ok("list_replicated_classes", {{"limit", 2}, {"cursor", first["next_cursor"]}});
    EXPECT_EQ(names(second["classes"], "cpp_module"), std::vector<std::string>{"Other"});
    // Only the first page carries the estimate, and a page shorter than the limit ends the listing
    // without a cursor.
    EXPECT_FALSE(second.contains("total_estimate"));
    EXPECT_FALSE(second.contains("next_cursor"));
    // Both hash the empty filter list, so the cursor carries over.
    EXPECT_FALSE(run("network", "audit_unbalanced_onreps", {{"limit", 2}, {"cursor", first["next_cursor"]}}).is_error);

    // The table is emptied, not dropped: no rows is a successful empty answer, while a missing
    // table is an error.
    engine_sql("DELETE FROM reflect_replicated_properties;");
    EXPECT_EQ(ok("list_replicated_classes"), json::parse(R"({"success": true, "classes": [], "total_estimate": 0})"));
    EXPECT_EQ(ok("audit_unbalanced_onreps"), json::parse(R"({"success": true, "violations": []})"));
}

TEST_F(network, ListRpcFunctionsClassifiesAndFiltersThePage) {
    const json all = ok("list_rpc_functions");
    EXPECT_EQ(names(all["rpcs"], "function_name"),
              (std::vector<std::string>{"Both", "ClientNotify", "MulticastBoom", "ServerJump", "lower", "ServerMove"}));
    // Server wins when a function has both flags, and NetMulticast is reported as Multicast. The
    // lowercase 'server' is listed but gets an empty kind, because classification is
    // case-sensitive.
    EXPECT_EQ(names(all["rpcs"], "rpc_kind"), (std::vector<std::string>{"Server", "Client", "Multicast", "Server", "", "Server"}));
    // Index 3 is ServerJump, whose stored 1 must come out as a JSON boolean.
    EXPECT_EQ(all["rpcs"][3]["blueprint_callable"], true);
    EXPECT_FALSE(all.contains("total_estimate"));

    // The filter value ignores case, but it is compared with the derived kind, so 'lower' with its
    // empty kind stays out.
    EXPECT_EQ(names(ok("list_rpc_functions", {{"rpc_kind", "SERVER"}})["rpcs"], "function_name"),
              (std::vector<std::string>{"Both", "ServerJump", "ServerMove"}));
    // NetMulticast is the stored flag, not a kind, so it matches nothing and is no error either.
    EXPECT_EQ(ok("list_rpc_functions", {{"rpc_kind", "NetMulticast"}})["rpcs"], json::array());
    EXPECT_EQ(names(ok("list_rpc_functions", {{"class_name", "APawn"}})["rpcs"], "function_name"),
              std::vector<std::string>{"ServerMove"});

    // A full fetched page continues even when the filter left fewer rows, or none.
    const json client = ok("list_rpc_functions", {{"rpc_kind", "client"}, {"limit", 2}});
    // The fetched page is Both and ClientNotify, and the filter keeps the second. The next page is
    // MulticastBoom and ServerJump, of which nothing is left.
    EXPECT_EQ(names(client["rpcs"], "function_name"), std::vector<std::string>{"ClientNotify"});
    ASSERT_TRUE(client.contains("next_cursor"));
    const json next = ok("list_rpc_functions", {{"rpc_kind", "client"}, {"limit", 2}, {"cursor", client["next_cursor"]}});
    EXPECT_EQ(next["rpcs"], json::array());
    EXPECT_TRUE(next.contains("next_cursor"));
    // The cursor is bound to the filters it was issued for, so another rpc_kind refuses it.
    const answer mismatch = run("network", "list_rpc_functions", {{"rpc_kind", "server"}, {"limit", 2}, {"cursor", client["next_cursor"]}});
    EXPECT_TRUE(mismatch.is_error);
    EXPECT_EQ(mismatch.parsed()["error_code"], "INVALID_CURSOR");
}

TEST_F(network, OnRepHandlersAndUnbalancedNotifies) {
    // At least one character must follow OnRep, so the bare name is left out while OnRepX counts.
    // It sorts first because X precedes the underscore in byte order.
    EXPECT_EQ(names(ok("list_onrep_handlers")["handlers"], "function_name"),
              (std::vector<std::string>{"OnRepX", "OnRep_Health"}));
    EXPECT_EQ(ok("list_onrep_handlers", {{"class_name", "APawn"}})["handlers"], json::array());

    const answer audit = run("network", "audit_unbalanced_onreps");
    ASSERT_FALSE(audit.is_error);
    // Stamina is a violation though AChar has OnRep_Health, because that function is in Engine and
    // the property in Other: the module must match too. Speed is plain Replicated and Empty names
    // no function, so neither is reported.
    EXPECT_EQ(audit.ordered()["violations"], ordered_json::parse(R"([
        {"owning_class": "AChar", "property_name": "Armor", "cpp_module": "Engine", "missing_function": "OnRep_Armor",
         "violation": "UPROPERTY(ReplicatedUsing) references an OnRep_ UFUNCTION that does not exist on this class."},
        {"owning_class": "AChar", "property_name": "Stamina", "cpp_module": "Other", "missing_function": "OnRep_Health",
         "violation": "UPROPERTY(ReplicatedUsing) references an OnRep_ UFUNCTION that does not exist on this class."}])"));

    // Without the functions the audit cannot tell a violation from none: an error, not an empty list.
    engine_sql("DROP TABLE reflect_ufunctions;");
    const answer blind = run("network", "audit_unbalanced_onreps");
    EXPECT_TRUE(blind.is_error);
    EXPECT_EQ(blind.parsed()["error"], "Index query failed: no such table: reflect_ufunctions");
    // Both tables are gone from here on. The audit now names the properties table, so that probe
    // comes before the query that failed above.
    engine_sql("DROP TABLE reflect_replicated_properties;");
    for (const char* action : {"list_replicated_classes", "audit_unbalanced_onreps"}) {
        EXPECT_EQ(run("network", action).parsed()["error"],
                  "reflect_replicated_properties not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.");
    }
    for (const char* action : {"list_rpc_functions", "list_onrep_handlers"}) {
        EXPECT_EQ(run("network", action).parsed()["error"],
                  "reflect_ufunctions not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.");
    }
}

}  // namespace
}  // namespace offline_test
