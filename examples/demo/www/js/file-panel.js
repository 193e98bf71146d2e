// Files: write, list, read back and remove files in the app's persistent file system (the
// Documents folder) through velmora-file.js; a saved picture is shown by its "vlmfile" URL.
(function () {
    'use strict';
    var $ = function (id) { return document.getElementById(id); };
    var folder = null;  // the "demo files" directory entry

    function status(text, ok) {
        var el = $('file-status');
        el.textContent = text;
        el.className = ok === false ? 'error' : (ok ? 'ok' : 'hint');
    }
    function failed(what) {
        return function (error) {
            // A file error's message is its name (NOT_FOUND_ERR, ...) or the shell's text.
            status(what + ' failed: ' + (error && error.message || error), false);
        };
    }
    function fileName() {
        var name = $('file-name').value.trim();
        if (!name || name.indexOf('/') >= 0) throw new Error('give a file name without "/"');
        return name;
    }
    function run(what, body) {
        return function (event) {
            if (event) event.preventDefault();
            if (!folder) return status('The file system is not ready yet.', false);
            var work;
            try { work = body(); } catch (e) { return status(what + ': ' + e.message, false); }
            work.catch(failed(what));
        };
    }

    function list() {
        return folder.createReader().readEntries().then(function (entries) {
            var ul = $('files');
            ul.textContent = '';
            entries.sort(function (a, b) { return a.name < b.name ? -1 : 1; }).forEach(function (entry) {
                var li = document.createElement('li');
                li.textContent = entry.name + (entry.isDirectory ? '/' : '');
                li.title = entry.toURL();
                li.addEventListener('click', function () { $('file-name').value = entry.name; });
                ul.appendChild(li);
            });
            return entries.length;
        });
    }

    document.addEventListener('deviceready', function () {
        if (!velmora.file) return status('velmora-file.js is missing.', false);
        velmora.file.requestFileSystem(velmora.file.PERSISTENT).then(function (fs) {
            return fs.root.getDirectory('demo files', { create: true });
        }).then(function (dir) {
            folder = dir;
            return list();
        }).then(function (count) {
            status(count + ' file(s) in ' + folder.fullPath);
        }, failed('Opening the file system'));
    });

    $('file-form').addEventListener('submit', run('Write', function () {
        var name = fileName();
        var text = $('file-text').value;
        return folder.getFile(name, { create: true }).then(function (entry) {
            return entry.createWriter().then(function (writer) { return writer.write(text); });
        }).then(function (written) {
            status('Wrote ' + written + ' bytes to ' + name + '.', true);
            return list();
        });
    }));

    $('file-list').addEventListener('click', run('List', function () {
        return list().then(function (count) { status(count + ' file(s) in ' + folder.fullPath, true); });
    }));

    $('file-read').addEventListener('click', run('Read', function () {
        var name = fileName();
        return folder.getFile(name).then(function (entry) {
            return Promise.all([entry.file(), entry.text()]);
        }).then(function (answers) {
            $('file-text').value = answers[1];
            status('Read ' + name + ': ' + answers[0].size + ' bytes, ' + (answers[0].type || 'no type') + '.', true);
        });
    }));

    $('file-remove').addEventListener('click', run('Remove', function () {
        var name = fileName();
        return folder.getFile(name).then(function (entry) { return entry.remove(); }).then(function () {
            status('Removed ' + name + '.', true);
            return list();
        });
    }));

    // Draws a small picture, saves it as PNG and shows the saved file through its vlmfile URL.
    $('file-picture').addEventListener('click', run('Picture', function () {
        var canvas = document.createElement('canvas');
        canvas.width = 96;
        canvas.height = 48;
        var g = canvas.getContext('2d');
        g.fillStyle = 'hsl(' + Math.floor(Math.random() * 360) + ', 70%, 55%)';
        g.fillRect(0, 0, 96, 48);
        g.fillStyle = '#fff';
        g.font = '14px sans-serif';
        g.fillText(new Date().toLocaleTimeString(), 8, 30);
        return new Promise(function (resolve) { canvas.toBlob(resolve, 'image/png'); }).then(function (png) {
            return folder.getFile('picture.png', { create: true }).then(function (entry) {
                return entry.createWriter().then(function (w) { return w.write(png); }).then(function () { return entry; });
            });
        }).then(function (entry) {
            $('file-image').src = entry.toURL() + '?t=' + Date.now();
            status('Saved picture.png; shown from ' + entry.toURL(), true);
            return list();
        });
    }));
})();
