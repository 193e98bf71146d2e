// The page library's SQL module against a scripted native side (Node, fake message channel).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// A page whose native side answers each SQLitePlugin command with answer(action, options),
// which returns [status, message]; answers arrive on a later turn, as from the shell.
function loadPage(answer) {
    const log = [];
    const document = {
        readyState: 'complete',
        createEvent() { return { initEvent(type) { this.type = type; } }; },
        addEventListener() {},
        dispatchEvent() {},
    };
    let velmora;
    const window = {
        document, setTimeout, console: { error() {}, log() {} }, Blob, Promise, Map, ArrayBuffer, Uint8Array,
        webkit: { messageHandlers: { velmora: { postMessage(text) {
            const [id, service, action, args] = JSON.parse(text);
            assert.strictEqual(service, 'SQLitePlugin');
            log.push({ action, options: args[0] });
            const [status, message] = answer(action, args[0]);
            setTimeout(() => velmora.require('velmora/exec').nativeCallback(id, status, message, 0, 0), 1);
        } } } },
    };
    window.window = window;
    const context = vm.createContext(window);
    for (const file of ['velmora.js', 'velmora-sqlite.js']) {
        vm.runInContext(fs.readFileSync(path.join(__dirname, '..', file), 'utf8'), context);
    }
    velmora = window.velmora;
    return { log, sqlite: velmora.sqlite };
}

const ok = (result) => ({ type: 'success', result });
const failed = (error) => ({ type: 'error', error, result: error });
const empty = { rows: [], rowsAffected: 0 };

// Every statement succeeds except those whose text is in failing (answered with that error).
function engine(failing = {}) {
    return (action, options) => {
        if (action === 'open') return [1, 'Database opened'];
        if (action === 'close') return [1, 'DB closed'];
        if (action === 'executeSql') return [1, empty];
        return [1, options.executes.map((ex) => (ex.sql in failing ? failed(failing[ex.sql]) : ok(empty)))];
    };
}

const sqlOf = (entry) => (entry.action === 'executeSql' ? [entry.options.ex.sql]
    : entry.options.executes ? entry.options.executes.map((ex) => ex.sql) : [entry.action]);

test('a transaction is one batch behind BEGIN, then COMMIT; statement forms and params travel as given', async () => {
    const { log, sqlite } = loadPage(engine());
    const db = await sqlite.open('a.db', { location: 'libs' });
    assert.deepStrictEqual(log[0].options, { name: 'a.db', dblocation: 'libs' });
    const results = await db.transaction(['CREATE TABLE t(x)', ['INSERT INTO t VALUES (?)', [1.5]],
        { sql: 'INSERT INTO t VALUES (?)', params: [2] }]);
    assert.strictEqual(results.length, 3);
    assert.deepStrictEqual(log.slice(1).map(sqlOf), [
        ['BEGIN', 'CREATE TABLE t(x)', 'INSERT INTO t VALUES (?)', 'INSERT INTO t VALUES (?)'], ['COMMIT']]);
    assert.deepStrictEqual(log[1].options.executes.map((ex) => ex.params), [[], [], [1.5], [2]]);
    assert.deepStrictEqual(log[1].options.dbargs, { dbname: 'a.db' });
});

test('the first failing statement rolls the transaction back and rejects with its code and index', async () => {
    const cases = [
        { failing: { 'bad sql': { code: 5, message: 'near "bad": syntax error' } }, code: 5, index: 1, ends: ['ROLLBACK'] },
        // A failed COMMIT (a busy database) must not leave the transaction open.
        { failing: { COMMIT: { code: 0, message: 'database is locked' } }, code: 0, index: undefined, ends: ['COMMIT', 'ROLLBACK'] },
        // BEGIN itself failed: nothing of ours to roll back.
        { failing: { BEGIN: 'INTERNAL PLUGIN ERROR: No such database, you must open it first' }, code: 0, index: undefined, ends: [] },
    ];
    for (const c of cases) {
        const { log, sqlite } = loadPage(engine(c.failing));
        const db = await sqlite.open('a.db');
        await assert.rejects(db.transaction(['INSERT INTO t VALUES (1)', 'bad sql', 'INSERT INTO t VALUES (3)']), (e) => {
            assert.ok(e instanceof sqlite.SQLError && typeof e.stack === 'string', String(e));
            assert.strictEqual(e.code, c.code);
            assert.strictEqual(e.statementIndex, c.index);
            return true;
        });
        assert.deepStrictEqual(log.slice(2).map(sqlOf), c.ends.map((s) => [s]));
    }
});

test('calls made while a transaction is open wait for its end; other calls keep their order', async () => {
    const { log, sqlite } = loadPage(engine({ 'bad sql': { code: 5, message: 'syntax error' } }));
    const db = await sqlite.open('a.db');
    const first = db.executeSql('SELECT 1');
    const tx = db.transaction(['INSERT INTO t VALUES (1)', 'bad sql']);
    const during = db.executeSql('SELECT 2');
    const tx2 = db.transaction(['INSERT INTO t VALUES (2)']);
    const batch = db.sqlBatch(['SELECT 3']);
    const closed = db.close();
    await first;
    await assert.rejects(tx);
    await Promise.all([during, tx2, batch, closed]);
    assert.deepStrictEqual(log.slice(1).map(sqlOf), [
        ['SELECT 1'], ['BEGIN', 'INSERT INTO t VALUES (1)', 'bad sql'], ['ROLLBACK'],
        ['SELECT 2'], ['BEGIN', 'INSERT INTO t VALUES (2)'], ['COMMIT'], ['SELECT 3'], ['close']]);
    assert.deepStrictEqual(log[log.length - 1].options, { path: 'a.db' });
});

test('errors reach the page as SQLError: engine objects keep their code, texts get code 0', async () => {
    const { sqlite } = loadPage((action) => {
        if (action === 'open') return [9, 'INTERNAL PLUGIN ERROR: database already open'];
        if (action === 'delete') return [9, 'The database does not exist on that path'];
        return [9, { code: 6, message: 'UNIQUE constraint failed: t.id' }];
    });
    await assert.rejects(sqlite.open('a.db'), { name: 'SQLError', code: 0, message: 'INTERNAL PLUGIN ERROR: database already open' });
    await assert.rejects(sqlite.deleteDatabase('a.db'), { code: 0, message: 'The database does not exist on that path' });
    const db = new sqlite.Database('a.db', 'docs');
    await assert.rejects(db.executeSql('INSERT INTO t VALUES (1)'), { code: 6, message: 'UNIQUE constraint failed: t.id' });
    await assert.rejects(db.sqlBatch([42]), { name: 'TypeError' });
});
