// Writes, reads back, lists and removes files through the page library, and loads an image by
// its "vlmfile" URL; reports everything it saw to the test in one object.
(function () {
    'use strict';
    // A 3 × 2 PNG (red, green, blue columns).
    var PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8DAAMFwFgA72AX73hA3ZQAAAABJRU5ErkJggg==';

    function report(value) { velmora.exec(null, null, 'Report', 'done', [value]); }
    function bytesOf(base64) {
        var text = atob(base64);
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return bytes;
    }
    function sameBytes(a, b) {
        a = new Uint8Array(a);
        b = new Uint8Array(b);
        if (a.length !== b.length) return false;
        for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
        return true;
    }
    // An image load settles by its own events; the long limit only turns a hang into a report.
    function loadImage(src) {
        return new Promise(function (resolve) {
            var img = new Image();
            var timer = setTimeout(function () { resolve('timeout'); }, 30000);
            img.onload = function () { clearTimeout(timer); resolve({ width: img.naturalWidth, height: img.naturalHeight }); };
            img.onerror = function () { clearTimeout(timer); resolve('error'); };
            img.src = src;
        });
    }
    function names(entries) {
        return entries.map(function (e) { return e.name + (e.isDirectory ? '/' : ''); }).sort();
    }
    function step(name) { console.log('file e2e: ' + name); }
    function failure(e) { return { code: e && e.code, message: String(e && e.message) }; }

    document.addEventListener('deviceready', async function () {
        var out = {};
        try {
            var file = velmora.file;
            step('start');
            var fs = await file.requestFileSystem(file.PERSISTENT);
            out.fsName = fs.name;
            var dir = await fs.root.getDirectory('e2e dir', { create: true });
            out.dirPath = dir.fullPath;

            var text = await dir.getFile('hello.txt', { create: true });
            var writer = await text.createWriter();
            out.textWritten = await writer.write('h\u00e9llo \u2713');
            out.text = await text.text();
            out.textMeta = await text.file().then(function (f) { return { size: f.size, type: f.type }; });

            var pic = await dir.getFile('pic.png', { create: true });
            out.picWritten = await (await pic.createWriter()).write(bytesOf(PNG));
            out.picSame = sameBytes(await pic.arrayBuffer(), bytesOf(PNG));
            out.picDataURL = await pic.dataURL();
            out.picURL = pic.toURL();
            out.picNative = pic.nativeURL;

            step('list');
            out.list = names(await dir.createReader().readEntries());
            step('image');
            out.image = await loadImage(pic.toURL());
            step('missing image');
            out.missingImage = await loadImage('vlmfile://localhost/persistent/e2e%20dir/none.png');

            step('remove');
            await text.remove();
            out.listAfterRemove = names(await dir.createReader().readEntries());
            out.removedLookup = await dir.getFile('hello.txt').then(function () { return 'found'; }, failure);
            out.resolved = await file.resolveLocalFileSystemURL(out.picURL).then(function (e) { return e.fullPath; }, failure);
        } catch (e) {
            out.error = String((e && e.stack) || e) + ' code ' + (e && e.code);
        }
        report(out);
    });
})();
