// Feeds arbitrary bytes as the options of the SQL plugin's statement actions, on one open
// database: batch (plain, compact, stopping on error) and single statement.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "bridge/VLMPluginResult.h"
#include "host/VLMLog.h"
#include "plugins/sql/SQLiteDatabases.h"

namespace {

using namespace velmora;

// One database for the whole run, in a folder removed at exit.
struct Fixture {
    std::filesystem::path root;
    std::unique_ptr<SQLiteDatabases> dbs;

    Fixture() {
        setLogSink([](std::string_view) {});
        char folder[] = "/tmp/velmora-sql-fuzz-XXXXXX";
        root = mkdtemp(folder);
        dbs = std::make_unique<SQLiteDatabases>(
            SQLiteLocations::prepare(root / "Documents", root / "Library"));
        dbs->open(json::object{{"name", "f.db"}, {"dblocation", "docs"}});
    }
    ~Fixture() {
        dbs.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Fixture fixture;
    SQLiteDatabases& dbs = *fixture.dbs;
    auto input = vlm_JSONObject(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!input || !input->is_object()) return 0;
    json::object options = input->get_object();
    if (!options.contains("dbargs")) options["dbargs"] = json::object{{"dbname", "f.db"}};
    for (VLMPluginResult result : {dbs.executeSqlBatch(options), dbs.executeSql(options)})
        result.callbackScript("SQLitePlugin1");
    // A transaction an input leaves open does not carry over to the next.
    static const json::object rollback{{"dbargs", {{"dbname", "f.db"}}},
                                       {"executes", json::array{{{"sql", "ROLLBACK"}}}}};
    dbs.executeSqlBatch(rollback);
    return 0;
}
