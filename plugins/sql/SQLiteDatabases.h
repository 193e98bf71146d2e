#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/VLMPluginResult.h"
#include "host/VLMJSON.h"
#include "plugins/sql/SQLiteLocations.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

class SQLiteConnection;

// The page's named databases: the open-database table and the bodies of every SQL action.
// Each body takes the action's options object and answers with exactly one result.
// Thread rules: every member may be called from any thread. The table is guarded by its own
// mutex; opening is serialized by a second one; a connection is used by one body at a time
// (its own mutex). Ordering between bodies is the caller's business (see SQLiteStrands).
class SQLiteDatabases {
public:
    explicit SQLiteDatabases(SQLiteLocations locations);
    ~SQLiteDatabases();  // closes every connection
    SQLiteDatabases(const SQLiteDatabases&) = delete;
    SQLiteDatabases& operator=(const SQLiteDatabases&) = delete;

    VLMPluginResult open(const json::object& options);    // "name", "dblocation"
    VLMPluginResult close(const json::object& options);   // "path"
    VLMPluginResult remove(const json::object& options);  // "path", "dblocation" (action delete)
    VLMPluginResult executeSql(const json::object& options);  // "dbargs", "ex"
    // "dbargs", "executes", and optionally:
    //   "stopOnError": true  end at the first failing statement, rolling back its transaction;
    //   "sqls": [texts]      an element of "executes" may then be [text index, params...];
    //   "compact": true      a success without rows is answered [rowsAffected(, insertId)], one
    //                        with rows by its bare result object; errors keep their element.
    //                        Consecutive successes without rows that change as many rows each,
    //                        with insert ids counting up by one, share one element
    //                        [rowsAffected, firstInsertId, count].
    VLMPluginResult executeSqlBatch(const json::object& options);

    // Closes every open connection, in name order. A body still running finishes first.
    void closeAll();

    bool isOpen(std::string_view name) const;

    // Folder of the location + the name, or nothing for an unknown location key.
    std::optional<std::string> getDBPath(std::string_view name, std::string_view location) const;

    // A name is one plain path component: not empty, no "/", no NUL, not "." or "..".
    static bool isValidDatabaseName(std::string_view name);

    static json::object captureSQLiteErrorFromDb(sqlite3* db);
    static int mapSQLiteErrorCode(int code);
    static int bindStatement(sqlite3_stmt* statement, const json::value& arg, int index);

private:
    std::shared_ptr<SQLiteConnection> lookup(std::string_view name) const;
    std::shared_ptr<SQLiteConnection> takeOut(std::string_view name);

    const SQLiteLocations locations_;
    mutable std::mutex tableMutex_;  // guards openDBs_
    std::mutex openMutex_;           // one open at a time, from the check to the registration
    std::map<std::string, std::shared_ptr<SQLiteConnection>, std::less<>> openDBs_;
};

}  // namespace velmora
