#include "plugins/sql/SQLitePlugin.h"

#include "platform/Platform.h"

namespace velmora {

namespace {

// All actions take their options from the first argument; anything else reads as no options.
const json::object& optionsOf(const VLMInvokedUrlCommand& command) {
    static const json::object none;
    const VLMArgument* argument = command.argumentAtIndex(0);
    if (!argument || argument->isBytes() || !argument->json().is_object()) return none;
    return argument->json().get_object();
}

// The text under key in object, or "" (every request without a name shares one strand).
std::string textOf(const json::object& object, std::string_view key) {
    auto it = object.find(json::string_view(key.data(), key.size()));
    return it != object.end() && it->value().is_string() ? std::string(it->value().get_string())
                                                         : std::string();
}

std::string databaseNameOf(const json::object& options) {
    auto it = options.find("dbargs");
    return it != options.end() && it->value().is_object()
               ? textOf(it->value().get_object(), "dbname")
               : std::string();
}

// The strand key of each action: the database name it concerns.
std::string openKey(const json::object& options) {
    return textOf(options, "name");
}
std::string pathKey(const json::object& options) {
    return textOf(options, "path");
}

}  // namespace

SQLitePlugin::~SQLitePlugin() {
    if (databases_) databases_->closeAll();
}

const VLMActionTable& SQLitePlugin::actionTable() const {
    static const auto table = VLMActionTable::of<SQLitePlugin>({
        {"echoStringValue", &SQLitePlugin::echoStringValue},
        {"open", &SQLitePlugin::open},
        {"close", &SQLitePlugin::close},
        {"delete", &SQLitePlugin::deleteDatabase},
        {"backgroundExecuteSqlBatch", &SQLitePlugin::backgroundExecuteSqlBatch},
        {"executeSql", &SQLitePlugin::executeSql},
    });
    return table;
}

void SQLitePlugin::pluginInitialize() {
    const platform::SandboxFolders& sandbox = platform::current().sandbox();
    databases_ = std::make_shared<SQLiteDatabases>(
        SQLiteLocations::prepare(sandbox.documents, sandbox.library));
    // The delegate, not the plugin, is held by the pool side: a pool thread must never end up
    // owning (and destroying) the plugin.
    std::weak_ptr<VLMCommandDelegate> delegate = commandDelegate();
    strands_ = std::make_unique<SQLiteStrands>([delegate](SQLiteStrands::Job job) {
        if (auto d = delegate.lock()) d->runInBackground(std::move(job));
    });
}

void SQLitePlugin::echoStringValue(const VLMInvokedUrlCommand& command) {
    const json::object& options = optionsOf(command);
    auto value = options.find("value");
    VLMPluginResult result(VLMCommandStatus::Ok, value != options.end()
                                                     ? std::optional<json::value>(value->value())
                                                     : std::nullopt);
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

void SQLitePlugin::runOnStrand(const VLMInvokedUrlCommand& command, KeyOf keyOf, Body body,
                               Start start) {
    if (!strands_) return;  // not initialized: no host to answer through
    const json::object& options = optionsOf(command);
    const std::string key = keyOf(options);
    auto answer = [delegate = std::weak_ptr<VLMCommandDelegate>(commandDelegate()),
                   databases = databases_, body,
                   callbackId = command.callbackId()](const json::object& request) {
        VLMPluginResult result = ((*databases).*body)(request);
        if (auto d = delegate.lock()) d->sendPluginResult(result, callbackId);
    };
    // Answered here, the request needs no copy; queued, the job keeps one.
    if (start == Start::HereWhenIdle && strands_->runIfIdle(key, [&] { answer(options); })) return;
    strands_->post(key, [answer = std::move(answer), options] { answer(options); });
}

void SQLitePlugin::open(const VLMInvokedUrlCommand& command) {
    runOnStrand(command, openKey, &SQLiteDatabases::open);
}

void SQLitePlugin::close(const VLMInvokedUrlCommand& command) {
    runOnStrand(command, pathKey, &SQLiteDatabases::close);
}

void SQLitePlugin::deleteDatabase(const VLMInvokedUrlCommand& command) {
    runOnStrand(command, pathKey, &SQLiteDatabases::remove);
}

void SQLitePlugin::backgroundExecuteSqlBatch(const VLMInvokedUrlCommand& command) {
    runOnStrand(command, databaseNameOf, &SQLiteDatabases::executeSqlBatch);
}

void SQLitePlugin::executeSql(const VLMInvokedUrlCommand& command) {
    // Most single statements find their database idle and are answered at once.
    runOnStrand(command, databaseNameOf, &SQLiteDatabases::executeSql, Start::HereWhenIdle);
}

}  // namespace velmora
