// The SQL workload in the page: Velmora's page library against sql.js (same page) and the C API
// (in the shell's process, through "Bench.limit"). Reports every round to "Bench.done".
(function () {
    'use strict';
    var ROWS = 10000, LOOKUPS = 1000;
    var settings = window.BENCH || { rounds: 7, sqljs: false };

    // The same rows and keys as the native baseline (bench_sql_shell.cpp).
    var NAMES = [], SCORES = [];
    for (var i = 1; i <= ROWS; i++) { NAMES[i] = 'name-' + (i * 7919 % 100000); SCORES[i] = i * 0.37 + 0.001; }
    var KEYS = (function () {
        var keys = [], seed = 12345;
        for (var k = 0; k < LOOKUPS; k++) {
            seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
            keys.push(((seed >>> 8) % ROWS) + 1);
        }
        return keys;
    })();
    var INSERT = 'INSERT INTO t (id, name, score) VALUES (?, ?, ?)';
    var INSERT2 = 'INSERT INTO t2 (id, name, score) VALUES (?, ?, ?)';

    function fail(what) { throw new Error('check failed: ' + what); }

    // The select runs several times a round and counts with its median: one select lands on
    // whatever collection the inserts before it left due, which is not the select's cost.
    var SELECTS = 5;
    async function medianOf(times, body) {
        var taken = [];
        for (var n = 0; n < times; n++) {
            var start = performance.now();
            await body();
            taken.push(performance.now() - start);
        }
        return median(taken);
    }
    function median(values) {
        var sorted = values.slice().sort(function (a, b) { return a - b; }), middle = sorted.length >> 1;
        return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    function call(action, args) { return velmora.call('Bench', action, args || []); }

    async function velmoraRound(round) {
        var sqlite = velmora.sqlite, out = {}, t;
        await sqlite.deleteDatabase('bench.db').catch(function () {});
        var db = await sqlite.open('bench.db');
        await db.executeSql('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)');
        await db.executeSql('CREATE TABLE t2 (id INTEGER PRIMARY KEY, name TEXT, score REAL)');

        // The first big insert of a round pays more (the collector, the growing file), so the
        // two ways take turns going first.
        async function viaTransaction() {
            t = performance.now();
            var statements = new Array(ROWS);
            for (var i = 1; i <= ROWS; i++) statements[i - 1] = [INSERT, [i, NAMES[i], SCORES[i]]];
            var inserted = await db.transaction(statements);
            out.insert = performance.now() - t;
            if (inserted.length !== ROWS || inserted[ROWS - 1].insertId !== ROWS) fail('velmora insert');
        }
        async function viaOneBatch() {
            // The same rows as one batch with its own BEGIN and COMMIT: the helper's second
            // exchange (COMMIT after looking at the results) is the difference.
            t = performance.now();
            var batch = ['BEGIN'];
            for (var j = 1; j <= ROWS; j++) batch.push([INSERT2, [j, NAMES[j], SCORES[j]]]);
            batch.push('COMMIT');
            var entries = await db.sqlBatch(batch);
            out.insertOneBatch = performance.now() - t;
            if (entries.length !== ROWS + 2 || entries[ROWS + 1].type !== 'success') fail('velmora one batch');
        }
        if (round % 2) {
            await viaOneBatch();
            await viaTransaction();
        } else {
            await viaTransaction();
            await viaOneBatch();
        }

        out.select = await medianOf(SELECTS, async function () {
            var rows = (await db.executeSql('SELECT * FROM t')).rows;
            if (rows.length !== ROWS || rows[9].name !== NAMES[10] || rows[9].score !== SCORES[10]) fail('velmora select');
        });

        // Lookups and raw round trips run in alternating blocks of 100, so both meet the
        // collector's work left by the big insert and select alike.
        var BLOCK = 100;
        async function lookups(from) {
            var start = performance.now(), found = 0;
            for (var k = from; k < from + BLOCK; k++) {
                var r = await db.executeSql('SELECT * FROM t WHERE id = ?', [KEYS[k]]);
                found += r.rows[0].id === KEYS[k];
            }
            if (found !== BLOCK) fail('velmora lookups');
            return performance.now() - start;
        }
        async function roundTrips(from) {
            var start = performance.now(), echoed = 0;
            for (var p = from; p < from + BLOCK; p++) echoed += (await call('ping', [KEYS[p]])) === KEYS[p];
            if (echoed !== BLOCK) fail('round trips');
            return performance.now() - start;
        }
        // Besides the totals, the median ratio of the block pairs: a collection or a busy
        // neighbour that lands in one block moves the totals, not the median.
        var pairRatios = [];
        out.lookups = out.roundTrips = 0;
        for (var from = 0; from < LOOKUPS; from += BLOCK) {
            var looked, tripped;
            if ((from / BLOCK + round) % 2) {
                tripped = await roundTrips(from);
                looked = await lookups(from);
            } else {
                looked = await lookups(from);
                tripped = await roundTrips(from);
            }
            out.lookups += looked;
            out.roundTrips += tripped;
            pairRatios.push(looked / tripped);
        }
        out.lookupPairRatio = median(pairRatios);

        await db.close();
        await sqlite.deleteDatabase('bench.db');
        return out;
    }

    var SQL = null;
    async function sqljsRound() {
        if (!SQL) {
            var wasm = await (await fetch('sql-wasm.wasm')).arrayBuffer();
            SQL = await window.initSqlJs({ wasmBinary: wasm });
        }
        var out = {}, t, st;
        var db = new SQL.Database();
        db.run('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL)');

        t = performance.now();
        db.run('BEGIN');
        st = db.prepare(INSERT);
        for (var i = 1; i <= ROWS; i++) st.run([i, NAMES[i], SCORES[i]]);
        st.free();
        db.run('COMMIT');
        out.insertMemory = performance.now() - t;
        var stored = await call('store', [db.export()]);
        out.insertDurable = performance.now() - t;
        if (stored !== 'stored') fail('sql.js store');

        t = performance.now();
        var rows = [];
        st = db.prepare('SELECT * FROM t');
        while (st.step()) rows.push(st.getAsObject());
        st.free();
        out.selectStep = performance.now() - t;
        if (rows.length !== ROWS || rows[9].score !== SCORES[10]) fail('sql.js select');

        out.selectExec = await medianOf(SELECTS, async function () {
            var result = db.exec('SELECT * FROM t')[0];
            var columns = result.columns, values = result.values, objects = new Array(values.length);
            for (var v = 0; v < values.length; v++) {
                var object = {}, row = values[v];
                for (var c = 0; c < columns.length; c++) object[columns[c]] = row[c];
                objects[v] = object;
            }
            if (objects.length !== ROWS || objects[9].score !== SCORES[10]) fail('sql.js exec select');
        });
        out.select = Math.min(out.selectStep, out.selectExec);

        t = performance.now();
        var found = 0;
        st = db.prepare('SELECT * FROM t WHERE id = ?');
        for (var k = 0; k < LOOKUPS; k++) {
            st.bind([KEYS[k]]);
            if (st.step()) found += st.getAsObject().id === KEYS[k];
            st.reset();
        }
        st.free();
        out.lookups = performance.now() - t;
        if (found !== LOOKUPS) fail('sql.js lookups');
        db.close();
        return out;
    }

    async function limitRound() { return call('limit'); }

    async function main() {
        var contenders = [['velmora', velmoraRound], ['limit', limitRound]];
        if (settings.sqljs) contenders.push(['sqljs', sqljsRound]);
        var rounds = [];
        // Round 0 warms up (JIT, WASM, file cache) and is dropped; each round rotates the order.
        for (var r = 0; r <= settings.rounds; r++) {
            var round = {};
            for (var c = 0; c < contenders.length; c++) {
                var entry = contenders[(c + r) % contenders.length];
                round[entry[0]] = await entry[1](r);
            }
            if (r > 0) rounds.push(round);
            document.body.textContent = 'round ' + r + ' of ' + settings.rounds;
        }
        return { rounds: rounds };
    }

    document.addEventListener('deviceready', function () {
        main().then(function (report) { call('done', [report]); }, function (e) {
            call('done', [{ failed: String((e && e.stack) || e) }]);
        });
    });
})();
