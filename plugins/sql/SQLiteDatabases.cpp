#include "plugins/sql/SQLiteDatabases.h"

#include <simdjson.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "host/VLMLog.h"

namespace velmora {

namespace {

constexpr std::string_view kThreadSafeMessage =
    "INTERNAL PLUGIN ERROR: sqlite3_threadsafe() returns false value";
constexpr std::string_view kOpenNameMissing =
    "INTERNAL PLUGIN ERROR: open with database name missing";
constexpr std::string_view kOpenNameMissingLog =
    "INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing";
constexpr std::string_view kInvalidName = "INTERNAL PLUGIN ERROR: invalid database name";
constexpr std::string_view kAlreadyOpen = "INTERNAL PLUGIN ERROR: database already open";
constexpr std::string_view kUnableToOpen = "Unable to open DB";
constexpr std::string_view kUnableToOpenWithKey = "Unable to open DB with key";
constexpr std::string_view kPathMissing = "INTERNAL PLUGIN ERROR: You must specify database path";
constexpr std::string_view kNotOpen = "INTERNAL PLUGIN ERROR: Specified db was not open";
constexpr std::string_view kDeleteNoPath =
    "INTERNAL PLUGIN ERROR: delete with no valid database path found";
constexpr std::string_view kDeleteNoPathLog =
    "INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found";
constexpr std::string_view kDoesNotExist = "The database does not exist on that path";
constexpr std::string_view kUnableToDelete = "Unable to delete DB";
constexpr std::string_view kNoSuchDatabase =
    "INTERNAL PLUGIN ERROR: No such database, you must open it first";
constexpr std::string_view kSqlMissing =
    "INTERNAL PLUGIN ERROR: You must specify a sql query to execute";

// sqlite3's kTransient, spelled without an old-style cast: the engine copies the bytes.
const sqlite3_destructor_type kTransient =
    reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));

// Companions SQLite may leave next to a database file; a new database of the same name must
// never pick them up.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// Prepared statements kept per connection. Re-preparing dominates bulk inserts, and a reset
// statement behaves exactly like a fresh one (bindings cleared, schema changes re-prepared).
constexpr size_t kStatementCacheLimit = 32;

bool isValidUtf8(const char* data, size_t size) {
    return simdjson::validate_utf8(data, size);
}

const json::value* member(const json::object& object, std::string_view key) {
    auto it = object.find(json::string_view(key.data(), key.size()));
    return it == object.end() ? nullptr : &it->value();
}

std::optional<std::string> stringOption(const json::object& object, std::string_view key) {
    const json::value* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

const json::object& objectOption(const json::object& object, std::string_view key) {
    static const json::object empty;
    const json::value* v = member(object, key);
    return v && v->is_object() ? v->get_object() : empty;
}

// "dblocation": absent or null means "docs"; anything but a string names no location.
std::string locationOption(const json::object& options) {
    const json::value* v = member(options, "dblocation");
    if (!v || v->is_null()) return "docs";
    return v->is_string() ? std::string(v->get_string()) : std::string();
}

bool flagOption(const json::object& object, std::string_view key) {
    const json::value* v = member(object, key);
    return v && v->is_bool() && v->get_bool();
}

VLMPluginResult errorString(std::string_view message) {
    return VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::Error, message);
}

VLMPluginResult okString(std::string_view message) {
    return VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus::Ok, message);
}

}  // namespace

// One open database.
// Thread rules: db_ and the statement cache are touched only while mutex is held. After
// closeNow() db_ is null and every later body reports the database as not open.
class SQLiteConnection {
public:
    SQLiteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SQLiteConnection() { closeNow(); }
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    std::mutex mutex;

    sqlite3* db() const { return db_; }
    const std::string& path() const { return path_; }

    // Caller holds mutex.
    void closeNow() {
        if (!db_) return;
        dropCache();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // The statement for the text (its first statement; the rest is ignored), prepared once and
    // kept; or the prepare result code. *statement is null for a text without a statement.
    int acquire(const json::string& sql, sqlite3_stmt** statement) {
        const std::string_view key(sql.data(), sql.size());
        if (auto it = cache_.find(key); it != cache_.end()) {
            *statement = it->second;
            return SQLITE_OK;
        }
        *statement = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, statement, nullptr);
        if (rc == SQLITE_OK && *statement) {
            if (cache_.size() >= kStatementCacheLimit) dropCache();
            cache_.emplace(std::string(key), *statement);
        }
        return rc;
    }

    // After a run to completion: the statement is as good as freshly prepared again.
    static void finished(sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    // After a failure the statement is not reused.
    void discard(const json::string& sql, sqlite3_stmt* statement) {
        if (auto it = cache_.find(std::string_view(sql.data(), sql.size()));
            it != cache_.end() && it->second == statement)
            cache_.erase(it);
        sqlite3_finalize(statement);
    }

private:
    void dropCache() {
        for (auto& [text, cached] : cache_) sqlite3_finalize(cached);
        cache_.clear();
    }

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    sqlite3* db_;
    const std::string path_;
    // Statement text -> prepared statement. Only one runs at a time (under mutex), so every
    // cached statement is idle except the one in use.
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

namespace {

// What one statement did. Its rows are written straight as JSON text into the answer: a large
// SELECT goes out to the page several times faster than built as values, and a bulk write
// answers without an allocation per statement.
struct StatementOutcome {
    bool ok = false;
    json::value error;  // the error object or text, when it failed
    size_t rowCount = 0;
    std::int64_t rowsAffected = 0;
    std::optional<std::int64_t> insertId;
};

void appendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// What follows the rows in a result object: ,"rowsAffected":n(,"insertId":id)}
void appendResultTail(std::string& out, const StatementOutcome& outcome) {
    out.append(",\"rowsAffected\":");
    appendInteger(out, outcome.rowsAffected);
    if (outcome.insertId) {
        out.append(",\"insertId\":");
        appendInteger(out, *outcome.insertId);
    }
    out.push_back('}');
}

// One statement of a request: its text and the values for its parameters 1, 2, 3 ...
struct StatementRequest {
    const json::string* sql = nullptr;
    std::span<const json::value> params;
};

// A statement object {"sql", "params"}; in a batch that lists its texts under "sqls", also
// [text index, params...].
StatementRequest statementRequest(const json::value& ex, const json::array* sqls) {
    StatementRequest request;
    if (const json::object* object = ex.if_object()) {
        const json::value* sql = member(*object, "sql");
        if (sql && sql->is_string()) request.sql = &sql->get_string();
        const json::value* params = member(*object, "params");
        if (params && params->is_array())
            request.params = {params->get_array().data(), params->get_array().size()};
    } else if (const json::array* array = ex.if_array(); array && sqls && !array->empty()) {
        const json::value& index = array->front();
        if (index.is_int64() && index.get_int64() >= 0 &&
            static_cast<std::uint64_t>(index.get_int64()) < sqls->size()) {
            const json::value& sql = (*sqls)[static_cast<size_t>(index.get_int64())];
            if (sql.is_string()) request.sql = &sql.get_string();
        }
        request.params = {array->data() + 1, array->size() - 1};
    }
    return request;
}

StatementOutcome requestFault(std::string_view message) {
    StatementOutcome outcome;
    outcome.error = json::string(message.data(), message.size());
    return outcome;
}

// A column by the row rules: an integer, a finite double, UTF-8 text or null; nothing for a
// column left out (text or blob bytes that are not UTF-8).
struct Column {
    enum Kind { Null, Integer, Real, Text } kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
};

std::optional<Column> readColumn(sqlite3_stmt* statement, int column) {
    Column out;
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            out.kind = Column::Integer;
            out.integer = sqlite3_column_int64(statement, column);
            return out;
        case SQLITE_FLOAT:
            out.real = sqlite3_column_double(statement, column);
            // JSON has no infinities; an overflowed REAL reads as null rather than spoil the
            // whole result.
            if (std::isfinite(out.real)) out.kind = Column::Real;
            return out;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            out.kind = Column::Text;
            // An empty BLOB gives a null pointer: still a valid, empty text.
            if (!text && size == 0) return out;
            if (!text || !isValidUtf8(text, size)) return std::nullopt;
            out.text = std::string_view(text, size);
            return out;
        }
        default:
            return out;
    }
}

void appendColumnJSON(std::string& out, const Column& column) {
    char number[32];
    switch (column.kind) {
        case Column::Integer:
            appendInteger(out, column.integer);
            return;
        case Column::Real: {
            // The shortest text that reads back as the same double; a point keeps it a double.
            const char* end = std::to_chars(number, number + sizeof number, column.real).ptr;
            const std::string_view text(number, static_cast<size_t>(end - number));
            out.append(text);
            if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
            return;
        }
        case Column::Text:
            appendJSONString(out, column.text);
            return;
        case Column::Null:
            out.append("null");
            return;
    }
}

// Runs one statement on an open connection (caller holds its mutex) and appends its rows to
// rows as a JSON array; on failure nothing is appended.
StatementOutcome executeStatement(SQLiteConnection& connection, const StatementRequest& request,
                                  std::string& rows) {
    if (!request.sql) return requestFault(kSqlMissing);
    const json::string& sql = *request.sql;

    sqlite3* db = connection.db();
    const int changesBefore = sqlite3_total_changes(db);
    const size_t rowsStart = rows.size();

    sqlite3_stmt* statement = nullptr;
    int rc = connection.acquire(sql, &statement);
    auto fail = [&] {
        StatementOutcome outcome;
        outcome.error = SQLiteDatabases::captureSQLiteErrorFromDb(db);
        if (statement) connection.discard(sql, statement);
        rows.resize(rowsStart);
        return outcome;
    };
    if (rc != SQLITE_OK) return fail();

    int index = 1;
    for (const json::value& param : request.params) {
        if (SQLiteDatabases::bindStatement(statement, param, index++) != SQLITE_OK) return fail();
    }

    StatementOutcome outcome;
    // Per column, its key as JSON text followed by ':', or nothing for a name that is not UTF-8
    // (its column is left out).
    std::vector<std::optional<std::string>> keys;
    rows.push_back('[');
    for (;;) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail();
        const int count = sqlite3_column_count(statement);
        if (outcome.rowCount++ == 0) {
            for (int i = 0; i < count; ++i) {
                const char* name = sqlite3_column_name(statement, i);
                std::optional<std::string>& key = keys.emplace_back();
                if (!name || !isValidUtf8(name, std::strlen(name))) continue;
                appendJSONString(key.emplace(), name);
                key->push_back(':');
            }
        } else {
            rows.push_back(',');
        }
        // Duplicate names stay duplicate keys: a reader keeps the last value in the first
        // one's place.
        rows.push_back('{');
        bool first = true;
        for (int i = 0; i < count; ++i) {
            const auto& key = keys[static_cast<size_t>(i)];
            const std::optional<Column> column = readColumn(statement, i);
            if (!key || !column) continue;
            if (!first) rows.push_back(',');
            first = false;
            rows.append(*key);
            appendColumnJSON(rows, *column);
        }
        rows.push_back('}');
    }
    rows.push_back(']');

    outcome.ok = true;
    outcome.rowsAffected = sqlite3_total_changes(db) - changesBefore;
    const sqlite3_int64 insertId = sqlite3_last_insert_rowid(db);
    if (outcome.rowsAffected > 0 && insertId != 0) outcome.insertId = insertId;
    SQLiteConnection::finished(statement);
    return outcome;
}

// A batch's answer for a statement that failed: {"type": "error", "error", "result"}.
void appendErrorEntry(std::string& out, const json::value& error) {
    out.append("{\"type\":\"error\",\"error\":");
    appendJSON(out, error);
    out.append(",\"result\":");
    appendJSON(out, error);
    out.push_back('}');
}

// The compact answer's last entry while it can still grow into a run: consecutive writes
// that each change as many rows, with insert ids counting up by one (a bulk insert), are
// answered [rowsAffected, firstId, count] instead of one entry each.
struct WriteRun {
    size_t start = std::string::npos;  // where the entry begins in the answer; npos: none
    std::int64_t rowsAffected = 0;
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;
};

// Ids a page reads exactly: the page works out a run's ids as doubles.
constexpr std::int64_t kMaxExactId = std::int64_t{1} << 53;

void appendIntegerArray(std::string& out, std::initializer_list<std::int64_t> values) {
    out.push_back('[');
    const char* separator = "";
    for (const std::int64_t value : values) {
        out.append(separator);
        separator = ",";
        appendInteger(out, value);
    }
    out.push_back(']');
}

void appendCompactWrite(std::string& out, size_t start, const StatementOutcome& outcome,
                        WriteRun& run) {
    const std::optional<std::int64_t>& id = outcome.insertId;
    const bool extends = run.start != std::string::npos && id &&
                         outcome.rowsAffected == run.rowsAffected && run.lastId < kMaxExactId &&
                         *id == run.lastId + 1;
    if (extends) {
        run.lastId = *id;
        out.resize(run.start);  // the run's entry, rewritten with the new count
        appendIntegerArray(out, {run.rowsAffected, run.firstId, run.lastId - run.firstId + 1});
        return;
    }
    out.resize(start);
    if (id)
        appendIntegerArray(out, {outcome.rowsAffected, *id});
    else
        appendIntegerArray(out, {outcome.rowsAffected});
    const bool canStartRun = id && *id > -kMaxExactId && *id < kMaxExactId;
    run = canStartRun ? WriteRun{start, outcome.rowsAffected, *id, *id} : WriteRun{};
}

// Runs one statement of a batch and appends its answer: {"type": "success", "result"} or the
// error entry; compact (run given), a success is its bare result or, without rows,
// [rowsAffected(, insertId)] or part of a run. The result is written on the bet that the
// statement succeeds.
bool runBatchEntry(std::string& out, SQLiteConnection& connection, const StatementRequest& request,
                   WriteRun* run) {
    const size_t start = out.size();
    out.append(run ? "{\"rows\":" : "{\"type\":\"success\",\"result\":{\"rows\":");
    const StatementOutcome outcome = executeStatement(connection, request, out);
    if (run && outcome.ok && outcome.rowCount == 0) {
        appendCompactWrite(out, start, outcome, *run);
        return true;
    }
    if (run) *run = WriteRun{};
    if (!outcome.ok) {
        out.resize(start);
        appendErrorEntry(out, outcome.error);
    } else {
        appendResultTail(out, outcome);
        if (!run) out.push_back('}');
    }
    return outcome.ok;
}

bool harden(sqlite3* db) {
    int previous = 0;
    return sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &previous) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &previous) ==
               SQLITE_OK &&
           sqlite3_enable_load_extension(db, 0) == SQLITE_OK &&  // also the SQL function
           sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &previous) ==
               SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &previous) == SQLITE_OK;
}

}  // namespace

SQLiteDatabases::SQLiteDatabases(SQLiteLocations locations) : locations_(std::move(locations)) {}

SQLiteDatabases::~SQLiteDatabases() {
    closeAll();
}

bool SQLiteDatabases::isValidDatabaseName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> SQLiteDatabases::getDBPath(std::string_view name,
                                                      std::string_view location) const {
    auto folder = locations_.folder(location);
    if (!folder) return std::nullopt;
    return (*folder / std::string(name)).string();
}

bool SQLiteDatabases::isOpen(std::string_view name) const {
    return lookup(name) != nullptr;
}

std::shared_ptr<SQLiteConnection> SQLiteDatabases::lookup(std::string_view name) const {
    std::lock_guard lock(tableMutex_);
    auto it = openDBs_.find(name);
    return it == openDBs_.end() ? nullptr : it->second;
}

std::shared_ptr<SQLiteConnection> SQLiteDatabases::takeOut(std::string_view name) {
    std::lock_guard lock(tableMutex_);
    auto it = openDBs_.find(name);
    if (it == openDBs_.end()) return nullptr;
    auto connection = std::move(it->second);
    openDBs_.erase(it);
    return connection;
}

VLMPluginResult SQLiteDatabases::open(const json::object& options) {
    std::optional<std::string> name = stringOption(options, "name");
    const std::string location = locationOption(options);

    if (sqlite3_threadsafe() == 0) {
        VLMLog(kThreadSafeMessage);
        return errorString(kThreadSafeMessage);
    }
    std::optional<std::string> path;
    if (name) {
        // The name becomes a file name: anything that would reach outside the folder is refused.
        if (!isValidDatabaseName(*name)) {
            VLMLogf("INTERNAL PLUGIN ERROR: invalid database name: %@", *name);
            return errorString(kInvalidName);
        }
        path = getDBPath(*name, location);
    }
    if (!path) {
        VLMLog(kOpenNameMissingLog);
        return errorString(kOpenNameMissing);
    }

    // The "already open" test and the registration happen under one lock, so two opens of one
    // name cannot both succeed.
    std::lock_guard openLock(openMutex_);
    if (isOpen(*name)) {
        VLMLogf("INTERNAL PLUGIN ERROR: database already open for db name: %@ (db file name: %@)",
                *path, *name);
        return errorString(kAlreadyOpen);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        !harden(db)) {
        sqlite3_close_v2(db);
        return errorString(kUnableToOpen);
    }
    // The plugin is the only user of its database files (one connection per file, one shell per
    // application), so the connection keeps its file lock instead of taking and dropping it
    // around every statement. That spares each statement outside a transaction eight system
    // calls (locks, journal checks, a header read): most of a single-row lookup's cost. A page
    // may still say "PRAGMA locking_mode=NORMAL".
    sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return errorString(kUnableToOpenWithKey);
    }
    {
        std::lock_guard lock(tableMutex_);
        openDBs_.emplace(*name, std::make_shared<SQLiteConnection>(db, *path));
    }
    return okString("Database opened");
}

VLMPluginResult SQLiteDatabases::close(const json::object& options) {
    std::optional<std::string> name = stringOption(options, "path");
    if (!name) return errorString(kPathMissing);
    std::shared_ptr<SQLiteConnection> connection = takeOut(*name);
    if (!connection) return errorString(kNotOpen);
    std::lock_guard lock(connection->mutex);
    connection->closeNow();
    return okString("DB closed");
}

VLMPluginResult SQLiteDatabases::remove(const json::object& options) {
    std::optional<std::string> name = stringOption(options, "path");
    if (!name) return errorString(kPathMissing);
    if (!isValidDatabaseName(*name)) {
        VLMLogf("INTERNAL PLUGIN ERROR: invalid database name: %@", *name);
        return errorString(kInvalidName);
    }
    std::optional<std::string> path = getDBPath(*name, locationOption(options));
    if (!path) {
        VLMLog(kDeleteNoPathLog);
        return errorString(kDeleteNoPath);
    }
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) return errorString(kDoesNotExist);

    // Close before removing, so no handle writes into an unlinked file and no journal of the
    // old database is left for a new one of the same name.
    if (std::shared_ptr<SQLiteConnection> connection = takeOut(*name)) {
        std::lock_guard lock(connection->mutex);
        connection->closeNow();
    }
    if (!std::filesystem::remove(*path, ec) && ec) {
        VLMLogf("INTERNAL PLUGIN ERROR: could not delete database file at path: %@ (%@)", *path,
                ec.message());
        return errorString(kUnableToDelete);
    }
    for (const char* suffix : kCompanionSuffixes) std::filesystem::remove(*path + suffix, ec);
    return okString("DB deleted");
}

VLMPluginResult SQLiteDatabases::executeSql(const json::object& options) {
    std::optional<std::string> name = stringOption(objectOption(options, "dbargs"), "dbname");
    if (!name) return errorString(kPathMissing);
    std::shared_ptr<SQLiteConnection> connection = lookup(*name);
    if (!connection) return errorString(kNoSuchDatabase);

    StatementOutcome outcome;
    std::string result = "{\"rows\":";
    {
        std::lock_guard lock(connection->mutex);
        if (!connection->db()) return errorString(kNoSuchDatabase);
        const json::value* ex = member(options, "ex");
        outcome = executeStatement(*connection, statementRequest(ex ? *ex : json::value(), nullptr),
                                   result);
    }
    if (!outcome.ok) return VLMPluginResult(VLMCommandStatus::Error, std::move(outcome.error));
    appendResultTail(result, outcome);
    return VLMPluginResult::resultWithStatusMessageAsJSONText(VLMCommandStatus::Ok,
                                                              std::move(result));
}

VLMPluginResult SQLiteDatabases::executeSqlBatch(const json::object& options) {
    static const json::array noStatements;
    const json::value* executesValue = member(options, "executes");
    const json::array& executes =
        executesValue && executesValue->is_array() ? executesValue->get_array() : noStatements;

    std::optional<std::string> name = stringOption(objectOption(options, "dbargs"), "dbname");
    std::shared_ptr<SQLiteConnection> connection = name ? lookup(*name) : nullptr;
    std::unique_lock<std::mutex> lock;
    if (connection) lock = std::unique_lock(connection->mutex);

    // With "stopOnError" the batch ends at its first failing statement, rolling back the
    // transaction it is in: a page's BEGIN ... COMMIT takes one exchange, and nothing after a
    // failure (SQLite may already have rolled back on its own) runs outside the transaction.
    const bool stopOnError = flagOption(options, "stopOnError");
    // The compact form halves and more what a bulk write moves through the web view: statement
    // texts listed once under "sqls", a success without rows answered [rowsAffected] or
    // [rowsAffected, insertId], and the rows of a bulk insert as one run (see WriteRun).
    const json::value* sqlsValue = member(options, "sqls");
    const json::array* sqls = sqlsValue ? sqlsValue->if_array() : nullptr;
    WriteRun run;
    WriteRun* const compact = flagOption(options, "compact") ? &run : nullptr;

    std::string results;
    results.reserve(executes.size() * 8 + 2);
    results.push_back('[');
    for (const json::value& ex : executes) {
        if (results.size() > 1) results.push_back(',');
        bool ok = false;
        if (!name || !connection || !connection->db())
            appendErrorEntry(results, json::string(name ? kNoSuchDatabase : kPathMissing));
        else
            ok = runBatchEntry(results, *connection, statementRequest(ex, sqls), compact);
        if (!ok && stopOnError) {
            if (connection && connection->db() && !sqlite3_get_autocommit(connection->db()))
                sqlite3_exec(connection->db(), "ROLLBACK", nullptr, nullptr, nullptr);
            break;
        }
    }
    results.push_back(']');
    return VLMPluginResult::resultWithStatusMessageAsJSONText(VLMCommandStatus::Ok,
                                                              std::move(results));
}

void SQLiteDatabases::closeAll() {
    std::map<std::string, std::shared_ptr<SQLiteConnection>, std::less<>> all;
    {
        std::lock_guard lock(tableMutex_);
        all.swap(openDBs_);
    }
    for (auto& [name, connection] : all) {
        std::lock_guard lock(connection->mutex);
        connection->closeNow();
    }
}

json::object SQLiteDatabases::captureSQLiteErrorFromDb(sqlite3* db) {
    json::object error;
    const int code = sqlite3_errcode(db);
    error["code"] = mapSQLiteErrorCode(code & 0xff);
    // A message can quote names from the database file, which need not be UTF-8; the page then
    // gets the engine's general text for the code.
    const char* message = sqlite3_errmsg(db);
    error["message"] = isValidUtf8(message, std::strlen(message)) ? message : sqlite3_errstr(code);
    return error;
}

int SQLiteDatabases::mapSQLiteErrorCode(int code) {
    switch (code) {
        case SQLITE_ERROR:
            return 5;
        case SQLITE_CONSTRAINT:
            return 6;
        case SQLITE_FULL:
            return 4;
        default:
            return 0;
    }
}

int SQLiteDatabases::bindStatement(sqlite3_stmt* statement, const json::value& arg, int index) {
    switch (arg.kind()) {
        case json::kind::null:
            return sqlite3_bind_null(statement, index);
        case json::kind::int64:
            return sqlite3_bind_int64(statement, index, arg.get_int64());
        case json::kind::uint64:  // past the signed range: an ordinary number
            return sqlite3_bind_double(statement, index, static_cast<double>(arg.get_uint64()));
        case json::kind::double_:
            return sqlite3_bind_double(statement, index, arg.get_double());
        case json::kind::bool_:
            return sqlite3_bind_double(statement, index, arg.get_bool() ? 1.0 : 0.0);
        case json::kind::string: {
            const json::string& s = arg.get_string();
            // No copy: the parameter outlives the run and bindings are cleared before the
            // statement is reused or finalized.
            return sqlite3_bind_text64(statement, index, s.data(), s.size(), nullptr, SQLITE_UTF8);
        }
        case json::kind::array:
        case json::kind::object: {
            // Arrays and objects are stored as their compact JSON text.
            std::string text;
            appendJSON(text, arg);
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), kTransient,
                                       SQLITE_UTF8);
        }
    }
    return SQLITE_MISUSE;
}

}  // namespace velmora
