// The demo page: every native service the shell offers gets a button and shows its answer.
(function () {
    'use strict';
    var $ = function (id) { return document.getElementById(id); };

    function show(id, value, ok) {
        var el = $(id);
        el.textContent = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
        el.className = ok === false ? 'error' : (ok ? 'ok' : '');
    }

    function logEvent(name) {
        var li = document.createElement('li');
        li.textContent = new Date().toLocaleTimeString() + '  ' + name;
        $('events').appendChild(li);
    }

    ['deviceready', 'pause', 'resume', 'resign', 'active'].forEach(function (name) {
        document.addEventListener(name, function () { logEvent(name); });
    });

    document.addEventListener('deviceready', function () {
        $('status').textContent = 'Ready: velmora.js ' + velmora.version;
        show('page-info', {
            location: location.href,
            VLM_ASSETS_URL: window.VLM_ASSETS_URL || '(file URL mode)',
            userAgent: navigator.userAgent
        });
    });

    $('device').addEventListener('click', function () {
        velmora.call('Device', 'getInfo').then(function (info) {
            show('bridge-result', info, true);
        }, function (error) {
            show('bridge-result', 'Error: ' + error, false);
        });
    });

    $('ping').addEventListener('click', function () {
        var count = 100, start = performance.now();
        function next(i) {
            if (i === count) {
                show('bridge-result', count + ' round trips, ' +
                    ((performance.now() - start) / count).toFixed(3) + ' ms each', true);
                return;
            }
            velmora.call('Device', 'getInfo').then(function () { next(i + 1); },
                function (e) { show('bridge-result', 'Error: ' + e, false); });
        }
        next(0);
    });

    $('missing').addEventListener('click', function () {
        velmora.call('NoSuchService', 'anything').then(function (value) {
            show('bridge-result', value, true);
        }, function (error) {
            show('bridge-result', 'Error (as expected): ' + JSON.stringify(error), false);
        });
    });

    $('splash').addEventListener('click', function () {
        velmora.exec(null, null, 'LaunchScreen', 'show', []);
        setTimeout(function () { velmora.exec(null, null, 'LaunchScreen', 'hide', []); }, 1000);
    });
})();

// Notes: a small list kept in an SQL database, so it survives a restart of the application.
(function () {
    'use strict';
    var $ = function (id) { return document.getElementById(id); };
    var db = null;

    function status(text, ok) {
        $('notes-status').textContent = text;
        $('notes-status').className = ok === false ? 'hint error' : 'hint';
    }

    function render(rows) {
        var list = $('notes');
        list.textContent = '';
        rows.forEach(function (note) {
            var li = document.createElement('li');
            var text = document.createElement('span');
            text.textContent = note.body;
            var when = document.createElement('time');
            when.textContent = new Date(note.created).toLocaleString();
            var remove = document.createElement('button');
            remove.textContent = '×';
            remove.title = 'Delete this note';
            remove.addEventListener('click', function () {
                db.executeSql('DELETE FROM notes WHERE id = ?', [note.id]).then(refresh, fail);
            });
            li.appendChild(text);
            li.appendChild(when);
            li.appendChild(remove);
            list.appendChild(li);
        });
        status(rows.length === 1 ? '1 note' : rows.length + ' notes');
    }

    function refresh() {
        return db.executeSql('SELECT id, body, created FROM notes ORDER BY id').then(function (r) {
            render(r.rows);
        }, fail);
    }

    function fail(error) {
        status('Error ' + (error && error.code !== undefined ? error.code + ': ' : '') +
            (error && error.message || error), false);
    }

    document.addEventListener('deviceready', function () {
        velmora.sqlite.open('notes.db').then(function (opened) {
            db = opened;
            return db.executeSql('CREATE TABLE IF NOT EXISTS notes (' +
                'id INTEGER PRIMARY KEY, body TEXT NOT NULL, created INTEGER NOT NULL)');
        }).then(refresh, fail);
    });

    $('note-form').addEventListener('submit', function (event) {
        event.preventDefault();
        var body = $('note-text').value.trim();
        if (!db || !body) return;
        db.executeSql('INSERT INTO notes (body, created) VALUES (?, ?)', [body, Date.now()])
            .then(function () {
                $('note-text').value = '';
                return refresh();
            }, fail);
    });

    $('note-clear').addEventListener('click', function () {
        if (!db) return;
        db.transaction(['DELETE FROM notes']).then(refresh, fail);
    });
})();
