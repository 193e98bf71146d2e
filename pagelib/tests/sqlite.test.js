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
        const results = [];
        for (const ex of options.executes) {
            const sql = textOf(options, ex);
            const bad = sql in failing;
            results.push(bad ? failed(failing[sql]) : options.compact ? [0] : ok(empty));
            if (bad && options.stopOnError) break;
        }
        return [1, results];
    };
}

// A statement's text: statement objects carry it, compact ones name it in "sqls".
const textOf = (options, ex) => (Array.isArray(ex) ? options.sqls[ex[0]] : ex.sql);
const sqlOf = (entry) => (entry.action === 'executeSql' ? [entry.options.ex.sql]
    : entry.options.executes ? entry.options.executes.map((ex) => textOf(entry.options, ex)) : [entry.action]);

test('a transaction is one batch from BEGIN to COMMIT that stops at an error; statement forms and params travel as given', async () => {
    const { log, sqlite } = loadPage(engine());
    const db = await sqlite.open('a.db', { location: 'libs' });
    assert.deepStrictEqual(log[0].options, { name: 'a.db', dblocation: 'libs' });
    const results = await db.transaction(['CREATE TABLE t(x)', ['INSERT INTO t VALUES (?)', [1.5]],
        { sql: 'INSERT INTO t VALUES (?)', params: [2] }]);
    assert.strictEqual(JSON.stringify(results), JSON.stringify([empty, empty, empty]));
    assert.deepStrictEqual(log.slice(1).map(sqlOf), [
        ['BEGIN', 'CREATE TABLE t(x)', 'INSERT INTO t VALUES (?)', 'INSERT INTO t VALUES (?)', 'COMMIT']]);
    assert.strictEqual(JSON.stringify(log[1].options.executes), '[[0],[2],[3,1.5],[3,2],[1]]');
    assert.strictEqual(JSON.stringify(log[1].options.sqls), '["BEGIN","COMMIT","CREATE TABLE t(x)","INSERT INTO t VALUES (?)"]');
    assert.deepStrictEqual(log[1].options.dbargs, { dbname: 'a.db' });
    assert.strictEqual(log[1].options.stopOnError, true);
    assert.strictEqual(log[1].options.compact, true);
});

test('a failing statement rejects the transaction with its code and index', async () => {
    const cases = [
        { failing: { 'bad sql': { code: 5, message: 'near "bad": syntax error' } }, code: 5, index: 1 },
        { failing: { COMMIT: { code: 0, message: 'database is locked' } }, code: 0, index: undefined },
        { failing: { BEGIN: 'INTERNAL PLUGIN ERROR: No such database, you must open it first' }, code: 0, index: undefined },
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
        assert.strictEqual(log.length, 2, 'one request for the whole transaction');
    }
});

test('compact answers spell out one result per statement, runs of inserts included', async () => {
    const answers = [
        [[0], [1, 5, 2], { rows: [{ n: 2 }], rowsAffected: 0 }, [3], [1, 9], [0]],
        [[0], [1, 5, 3], { type: 'error', error: { code: 6, message: 'UNIQUE constraint failed: t.id' } }],
        [[1, 7, 2], { type: 'error', error: 'no' }, { rows: [{ n: 1 }], rowsAffected: 0 }],
    ];
    const { log, sqlite } = loadPage((action) => (action === 'open' ? [1, 'Database opened'] : [1, answers.shift()]));
    const db = await sqlite.open('a.db');
    const five = ['a', 'b', 'c', 'd', 'e'].map((x) => ['INSERT INTO t VALUES (?)', [x]]);
    const results = await db.transaction(five);
    assert.strictEqual(JSON.stringify(results), JSON.stringify([
        { rows: [], rowsAffected: 1, insertId: 5 }, { rows: [], rowsAffected: 1, insertId: 6 },
        { rows: [{ n: 2 }], rowsAffected: 0 }, { rows: [], rowsAffected: 3 }, { rows: [], rowsAffected: 1, insertId: 9 }]));
    await assert.rejects(db.transaction(five), { code: 6, statementIndex: 3 });
    // A batch goes compact too and gets its entries back; params that are no array bind nothing.
    const entries = await db.sqlBatch(['INSERT INTO t VALUES (1)', { sql: 'INSERT INTO t VALUES (?)', params: 'x' },
        ['bad'], ['SELECT count(*) AS n FROM t', []]]);
    assert.strictEqual(JSON.stringify(entries), JSON.stringify([
        { type: 'success', result: { rows: [], rowsAffected: 1, insertId: 7 } },
        { type: 'success', result: { rows: [], rowsAffected: 1, insertId: 8 } },
        { type: 'error', error: 'no' }, { type: 'success', result: { rows: [{ n: 1 }], rowsAffected: 0 } }]));
    assert.strictEqual(JSON.stringify(log[log.length - 1].options), JSON.stringify({ dbargs: { dbname: 'a.db' },
        sqls: ['INSERT INTO t VALUES (1)', 'INSERT INTO t VALUES (?)', 'bad', 'SELECT count(*) AS n FROM t'],
        executes: [[0], [1], [2], [3]], compact: true }));
});

test('calls keep their order around transactions', async () => {
    const { log, sqlite } = loadPage(engine({ 'bad sql': { code: 5, message: 'syntax error' } }));
    const db = await sqlite.open('a.db');
    const first = db.executeSql('SELECT 1');
    const tx = db.transaction(['INSERT INTO t VALUES (1)', 'bad sql']);
    const during = db.executeSql('SELECT 2');
    const batch = db.sqlBatch(['SELECT 3']);
    const closed = db.close();
    await first;
    await assert.rejects(tx);
    await Promise.all([during, batch, closed]);
    assert.deepStrictEqual(log.slice(1).map(sqlOf), [
        ['SELECT 1'], ['BEGIN', 'INSERT INTO t VALUES (1)', 'bad sql', 'COMMIT'], ['SELECT 2'], ['SELECT 3'], ['close']]);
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
    for (const bad of [[42], 5, undefined]) {
        await assert.rejects(db.sqlBatch(bad), { name: 'TypeError' });
        await assert.rejects(db.transaction(bad), { name: 'TypeError' });
    }
});
