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
 * open, ...). A transaction is BEGIN, the statements and COMMIT; the first failing statement
 * rolls it back (its error carries statementIndex). When it resolves, its writes are on disk.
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

        function firstError(results) {
            for (var i = 0; i < results.length; i++) {
                if (results[i].type !== 'success') return i;
            }
            return -1;
        }

        // Work on one database is posted in call order; while a transaction is between its
        // batch and its COMMIT, later calls wait so none of them lands inside it.
        function Database(name, location) {
            this.name = name;
            this.location = location;
            this.dbargs = { dbname: name };
            this.gate = null;
        }

        Database.prototype.whenFree = function (post) {
            if (!this.gate) return post();
            return this.gate.then(post);
        };

        Database.prototype.executeSql = function (sql, params) {
            var options = { dbargs: this.dbargs, ex: { sql: String(sql), params: params || [] } };
            return this.whenFree(function () { return call('executeSql', options); });
        };

        Database.prototype.sqlBatch = function (statements) {
            var options;
            try {
                options = { dbargs: this.dbargs, executes: statements.map(statement) };
            } catch (e) {
                return Promise.reject(e);
            }
            return this.whenFree(function () { return call('backgroundExecuteSqlBatch', options); });
        };

        Database.prototype.transaction = function (statements) {
            var self = this;
            var executes;
            try {
                executes = [{ sql: 'BEGIN', params: [] }].concat(statements.map(statement));
            } catch (e) {
                return Promise.reject(e);
            }
            function end(sql) {
                return call('backgroundExecuteSqlBatch',
                    { dbargs: self.dbargs, executes: [{ sql: sql, params: [] }] })
                    .then(function (results) { return results[0]; });
            }
            // The statement's error is what the page learns, whatever the ROLLBACK answers.
            function rollbackAndFail(error) {
                function fail() { throw error; }
                return end('ROLLBACK').then(fail, fail);
            }
            function run() {
                return call('backgroundExecuteSqlBatch', { dbargs: self.dbargs, executes: executes })
                    .then(function (results) {
                        var failed = firstError(results);
                        if (failed === 0) throw toSQLError(results[0].error);  // nothing began
                        if (failed > 0) {
                            var error = toSQLError(results[failed].error);
                            error.statementIndex = failed - 1;
                            return rollbackAndFail(error);
                        }
                        return end('COMMIT').then(function (outcome) {
                            if (outcome.type === 'success') {
                                return results.slice(1).map(function (r) { return r.result; });
                            }
                            return rollbackAndFail(toSQLError(outcome.error));
                        });
                    });
            }
            var done = this.whenFree(run);
            var gate = done.then(function () {}, function () {});
            this.gate = gate;
            gate.then(function () { if (self.gate === gate) self.gate = null; });
            return done;
        };

        Database.prototype.close = function () {
            var options = { path: this.name };
            return this.whenFree(function () { return call('close', options); });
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
