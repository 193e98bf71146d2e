// Drives the SQL page API on the real shell and reports what it saw to the test ("Report").
// window.PHASE (from phase.js, written by the test) is "first" or "restart".
(function () {
    'use strict';
    function report(value) { velmora.exec(null, null, 'Report', 'done', [value]); }
    function outcome(promise) {
        return promise.then(function (value) { return { ok: value }; },
            function (e) { return { error: { name: e && e.name, code: e && e.code, message: e && e.message, statementIndex: e && e.statementIndex } }; });
    }

    // Values that must come back exactly: doubles by their bits, texts by their code units.
    var DOUBLES = [0.1, 0.1 + 0.2, 1 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
        -123456.789e-200, 9007199254740993.5, 1e21, Math.PI];
    var TEXTS = ['h\u00e9llo \u2713 "q" \\ \'', 'line\nbreak\u2028\u2029 </script>', '\ud83d\ude00 emoji', ''];

    async function first() {
        var sqlite = velmora.sqlite;
        var out = {};
        var db = await sqlite.open('e2e.db');
        await db.executeSql('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, n)');

        var rows = [];
        DOUBLES.forEach(function (d, i) { rows.push(['INSERT INTO t (id, name, score, n) VALUES (?, ?, ?, ?)', [i + 1, 'd' + i, d, 9007199254740991]]); });
        TEXTS.forEach(function (s, i) { rows.push(['INSERT INTO t (id, name, score, n) VALUES (?, ?, ?, ?)', [100 + i, s, null, true]]); });
        out.inserted = (await db.transaction(rows)).map(function (r) { return [r.rowsAffected, r.insertId]; });

        var back = (await db.executeSql('SELECT * FROM t WHERE id < 100 ORDER BY id')).rows;
        out.doublesExact = back.map(function (r, i) { return Object.is(r.score, DOUBLES[i]) && r.n === 9007199254740991; });
        var texts = (await db.executeSql('SELECT name, score, n, typeof(n) AS kind FROM t WHERE id >= 100 ORDER BY id')).rows;
        out.textsExact = texts.map(function (r, i) { return r.name === TEXTS[i] && r.score === null && r.n === 1 && r.kind === 'real'; });

        // All or nothing: the duplicate key fails, the row before it must be gone too.
        out.failedTransaction = await outcome(db.transaction([
            ['INSERT INTO t (id, name) VALUES (?, ?)', [500, 'rolled back']],
            ['INSERT INTO t (id, name) VALUES (?, ?)', [1, 'duplicate']]]));
        out.afterRollback = (await db.executeSql('SELECT count(*) AS c FROM t WHERE id = 500')).rows[0].c;

        var batch = await db.sqlBatch(['SELECT 1 AS one', 'SELEC nonsense', ['UPDATE t SET n = ? WHERE id < ?', [7, 3]]]);
        out.batch = batch.map(function (e) { return e.type === 'success' ? { type: e.type, rowsAffected: e.result.rowsAffected } : { type: e.type, code: e.error.code }; });
        out.syntax = await outcome(db.executeSql('SELECT * FROM missing_table'));
        out.notOpen = await outcome(new sqlite.Database('never-opened.db', 'docs').executeSql('SELECT 1'));
        out.badName = await outcome(sqlite.open('../outside.db'));
        out.alreadyOpen = await outcome(sqlite.open('e2e.db', { location: 'libs' }));

        // A transaction and calls made while it runs: the calls see its end state, in order.
        var during = [];
        var tx = db.transaction([['INSERT INTO t (id, name) VALUES (?, ?)', [600, 'x']]]);
        var seen = db.executeSql('SELECT count(*) AS c FROM t WHERE id = 600').then(function (r) { during.push(r.rows[0].c); });
        var batchAfter = db.sqlBatch(['DELETE FROM t WHERE id = 600']).then(function () { during.push('deleted'); });
        await Promise.all([tx, seen, batchAfter]);
        out.during = during;

        // Delete of an open database closes it and leaves nothing behind.
        var gone = await sqlite.open('gone.db');
        await gone.transaction(['CREATE TABLE g (x)', 'INSERT INTO g VALUES (1)']);
        out.deleted = await outcome(sqlite.deleteDatabase('gone.db'));
        var again = await sqlite.open('gone.db');
        out.recreatedEmpty = (await again.executeSql("SELECT count(*) AS c FROM sqlite_master WHERE name = 'g'")).rows[0].c;
        out.closed = await outcome(again.close());
        out.closedTwice = await outcome(again.close());
        out.pending = velmora.require('velmora/exec').pendingCallbackCount();
        return out;
    }

    async function restart() {
        var db = await velmora.sqlite.open('e2e.db');
        var r = await db.executeSql('SELECT count(*) AS c, sum(id) AS s FROM t');
        var back = (await db.executeSql('SELECT score FROM t WHERE id < 100 ORDER BY id')).rows;
        return { count: r.rows[0].c, sum: r.rows[0].s,
                 doublesExact: back.map(function (row, i) { return Object.is(row.score, DOUBLES[i]); }) };
    }

    document.addEventListener('deviceready', function () {
        (window.PHASE === 'restart' ? restart() : first()).then(report, function (e) {
            report({ failed: String((e && e.stack) || e) + ' ' + JSON.stringify(e) });
        });
    });
})();
