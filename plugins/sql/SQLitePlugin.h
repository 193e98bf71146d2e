#pragma once

#include <memory>

#include "bridge/VLMPlugin.h"
#include "plugins/sql/SQLiteDatabases.h"
#include "plugins/sql/SQLiteStrands.h"

namespace velmora {

// Named SQL databases for the page in the sandbox locations "docs", "libs" and "nosync".
// Thread rules: actions arrive on the main thread. echoStringValue answers there. open, close,
// delete and backgroundExecuteSqlBatch run their bodies in the background through the command
// delegate's runInBackground, one body at a time per database name, in arrival order (a strand
// per database; different databases run in parallel). executeSql runs at once on the main
// thread when its database is idle and otherwise waits its turn on that database's strand, so
// it never lands inside another batch. Results are sent from whichever thread ran the body.
class SQLitePlugin : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;
    ~SQLitePlugin() override;  // closes every open database

    const VLMActionTable& actionTable() const override;
    void pluginInitialize() override;

    void echoStringValue(const VLMInvokedUrlCommand& command);
    void open(const VLMInvokedUrlCommand& command);
    void close(const VLMInvokedUrlCommand& command);
    void deleteDatabase(const VLMInvokedUrlCommand& command);  // action "delete"
    void backgroundExecuteSqlBatch(const VLMInvokedUrlCommand& command);
    void executeSql(const VLMInvokedUrlCommand& command);

    // The database layer (for tests): null before pluginInitialize.
    const std::shared_ptr<SQLiteDatabases>& databases() const { return databases_; }

private:
    using Body = VLMPluginResult (SQLiteDatabases::*)(const json::object&);
    using KeyOf = std::string (*)(const json::object&);
    // Where a body starts: always on the pool, or on the calling thread when its database is
    // idle (it then still never overlaps another body of that database).
    enum class Start { Background, HereWhenIdle };
    void runOnStrand(const VLMInvokedUrlCommand& command, KeyOf keyOf, Body body,
                     Start start = Start::Background);

    std::shared_ptr<SQLiteDatabases> databases_;
    std::unique_ptr<SQLiteStrands> strands_;
};

}  // namespace velmora
