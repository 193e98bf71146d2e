/*
 * velmora-sqlite.js — SQL databases for the web application, over the "SQLitePlugin" service.
 *
 * Include it after velmora.js:  <script src="velmora.js"></script><script src="velmora-sqlite.js"></script>
 *
 *   const db = await velmora.sqlite.open('notes.db');            // {location: 'docs' | 'libs' | 'nosync'}
 *   await db.executeSql('CREATE TABLE IF NOT EXISTS n (id INTEGER PRIMARY KEY, body TEXT)');
 *   const { insertId } = await db.executeSql('INSERT INTO n (body) VALUES (?)', ['hello']);
 *   const { rows } = await db.executeSql('SELECT * FROM n');     // [{id: 1, body: 'hello'}]
 *   await db.transaction([['INSERT INTO n (body) VALUES (?)', ['a']], 'DELETE FROM n WHERE id < 0']);
 *   const entries = await db.sqlBatch(['SELECT 1', 'SELEC oops']);  // [{type: 'success', result}, {type: 'error', error}]
 *   await db.close();  await velmora.sqlite.deleteDatabase('notes.db');
 *
 * A statement is 'SQL', ['SQL', [params]] or {sql, params}. executeSql and transaction reject
 * with a velmora.sqlite.SQLError: the engine's code (0 unknown, 4 quota, 5 syntax,
 * 6 constraint) and message, or code 0 and the shell's text for a request fault (database not
 * open, ...). A transaction is BEGIN, the statements and COMMIT, sent as one request; the first
 * failing statement rolls it back (its error carries statementIndex). When it resolves, its
 * writes are on disk.
 */
(function (global) {
    'use strict';
    var velmora = global.velmora;
    if (!velmora) throw new Error('velmora-sqlite.js needs velmora.js first');
    if (velmora.sqlite) return;

    velmora.define('velmora/sqlite', function (require, exports) {
        var SERVICE = 'SQLitePlugin';
        var exec = require('velmora/exec').exec;

        // An engine error ({code, message}, codes as Web SQL: 0 unknown, 4 quota, 5 syntax,
        // 6 constraint) or a request fault (a text; code 0).
        function SQLError(message, code) {
            var error = new Error(message);
            Object.setPrototypeOf(error, SQLError.prototype);
            error.code = code || 0;
            return error;
        }
        SQLError.prototype = Object.create(Error.prototype, {
            constructor: { value: SQLError, writable: true, configurable: true },
            name: { value: 'SQLError', writable: true, configurable: true }
        });
        SQLError.UNKNOWN_ERR = 0;
        SQLError.QUOTA_ERR = 4;
        SQLError.SYNTAX_ERR = 5;
        SQLError.CONSTRAINT_ERR = 6;

        function toSQLError(reason) {
            if (reason instanceof SQLError) return reason;
            if (reason && typeof reason === 'object' && 'message' in reason) {
                return SQLError(String(reason.message), reason.code);
            }
            return SQLError(String(reason), 0);
        }

        function call(action, options) {
            return new Promise(function (resolve, reject) {
                exec(resolve, function (e) { reject(toSQLError(e)); }, SERVICE, action, [options]);
            });
        }

        function statement(s) {
            if (typeof s === 'string') return { sql: s, params: [] };
            if (Array.isArray(s)) return { sql: String(s[0]), params: s[1] || [] };
            if (s && typeof s.sql === 'string') return { sql: s.sql, params: s.params || [] };
            throw new TypeError('velmora.sqlite: a statement is a text, [sql, params] or {sql, params}');
        }

        // The compact request: each text listed once in sqls, a statement as
        // [text index, params...], written into executes from offset on. Throws a TypeError
        // for something that is no statement.
        function compactInto(executes, offset, statements, sqls) {
            if (!Array.isArray(statements)) throw new TypeError('velmora.sqlite: statements come as an array');
            var indexOf = new Map(), lastSql = null, lastIndex = 0;
            for (var t = 0; t < sqls.length; t++) indexOf.set(sqls[t], t);
            for (var i = 0; i < statements.length; i++) {
                var given = statements[i], sql, params;
                if (Array.isArray(given)) {
                    sql = String(given[0]);
                    params = given[1] || [];
                } else {
                    var s = statement(given);
                    sql = s.sql;
                    params = s.params;
                }
                // Bulk work repeats one text: a repeat skips the map.
                if (sql !== lastSql) {
                    lastIndex = indexOf.get(sql);
                    if (lastIndex === undefined) {
                        lastIndex = sqls.length;
                        sqls.push(sql);
                        indexOf.set(sql, lastIndex);
                    }
                    lastSql = sql;
                }
                // Params that are no array bind nothing, as in a statement object.
                var count = Array.isArray(params) ? params.length : 0;
                var entry = new Array(count + 1);
                entry[0] = lastIndex;
                for (var p = 0; p < count; p++) entry[p + 1] = params[p];
                executes[offset + i] = entry;
            }
        }

        // The compact answer spelled out, an element a statement: [rowsAffected],
        // [rowsAffected, insertId] and runs [rowsAffected, firstInsertId, count] of writes with
        // consecutive ids become result objects, as does a bare result with rows; errors stay as
        // they are. asEntries: successes as batch entries {type: 'success', result}.
        function expandCompact(answer, asEntries) {
            var out = [];
            function add(result) {
                out.push(asEntries ? { type: 'success', result: result } : result);
            }
            for (var e = 0; e < answer.length; e++) {
                var entry = answer[e];
                // Whole literals: each result object gets its final shape at once.
                if (!Array.isArray(entry)) {
                    if (entry && entry.type === 'error') out.push(entry);
                    else add(entry);
                } else if (entry.length === 1) {
                    add({ rows: [], rowsAffected: entry[0] });
                } else {
                    var count = entry.length > 2 ? entry[2] : 1;
                    for (var k = 0; k < count; k++) add({ rows: [], rowsAffected: entry[0], insertId: entry[1] + k });
                }
            }
            return out;
        }

        // Work on one database runs in call order: the shell runs one database's requests one
        // at a time, in the order they were posted.
        function Database(name, location) {
            this.name = name;
            this.location = location;
            this.dbargs = { dbname: name };
        }

        Database.prototype.executeSql = function (sql, params) {
            return call('executeSql', { dbargs: this.dbargs, ex: { sql: String(sql), params: params || [] } });
        };

        // Requests and answers of batches are compact (each text sent once, statements as
        // [text index, params...]; [rowsAffected, insertId] for a success without rows, one
        // element for a run of inserts): bulk writes move a fraction of the bytes.
        Database.prototype.sqlBatch = function (statements) {
            var sqls = [], executes = [];
            try {
                compactInto(executes, 0, statements, sqls);
            } catch (e) {
                return Promise.reject(e);
            }
            var options = { dbargs: this.dbargs, sqls: sqls, executes: executes, compact: true };
            return call('backgroundExecuteSqlBatch', options).then(function (answer) {
                return expandCompact(answer, true);
            });
        };

        // BEGIN, the statements and COMMIT as one request: the shell stops at the first failing
        // statement and rolls the transaction back, so nothing can land inside it.
        Database.prototype.transaction = function (statements) {
            var sqls = ['BEGIN', 'COMMIT'], executes = [[0]];
            try {
                compactInto(executes, 1, statements, sqls);
            } catch (e) {
                return Promise.reject(e);
            }
            var count = statements.length;
            executes[count + 1] = [1];
            var options = { dbargs: this.dbargs, sqls: sqls, executes: executes, stopOnError: true, compact: true };
            return call('backgroundExecuteSqlBatch', options).then(function (answer) {
                var results = expandCompact(answer, false);
                var last = results.length - 1;
                var failed = last >= 0 && results[last] && results[last].type === 'error' ? last : -1;
                if (failed >= 0) {
                    var error = toSQLError(results[failed].error);
                    if (failed > 0 && failed <= count) error.statementIndex = failed - 1;
                    throw error;
                }
                if (results.length !== count + 2) throw SQLError('velmora.sqlite: incomplete transaction result', 0);
                return results.slice(1, count + 1);
            });
        };

        Database.prototype.close = function () {
            return call('close', { path: this.name });
        };

        exports.SQLError = SQLError;
        exports.Database = Database;

        exports.open = function (name, options) {
            var location = (options && options.location) || 'docs';
            return call('open', { name: String(name), dblocation: location }).then(function () {
                return new Database(String(name), location);
            });
        };

        exports.deleteDatabase = function (name, options) {
            var location = (options && options.location) || 'docs';
            return call('delete', { path: String(name), dblocation: location });
        };
    });

    velmora.sqlite = velmora.require('velmora/sqlite');
})(typeof window !== 'undefined' ? window : globalThis);
