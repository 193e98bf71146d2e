// Times, in the page, 10 MB through the file API next to the same bytes through the raw bridge
// (a plugin that only takes or gives bytes). Forms alternate within each run so a slow moment of
// the machine hits all of them alike. Reports every sample; the program prints the medians.
(function () {
    'use strict';
    var BYTES = window.BENCH.bytes, RUNS = window.BENCH.runs;

    function report(value) { velmora.exec(null, null, 'Report', 'done', [value]); }
    function randomBytes(n) {
        var bytes = new Uint8Array(n);
        for (var i = 0; i < n; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(n, i + 65536)));
        return bytes;
    }
    async function timed(fn) {
        var start = performance.now();
        var value = await fn();
        return { ms: performance.now() - start, value: value };
    }
    // What the page library does to bytes on their way out and in (the same steps as velmora.js),
    // timed alone: the page's share of every transfer above.
    function encode(bytes) {
        var chunks = [];
        for (var i = 0; i < bytes.length; i += 0x8000) chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
        return JSON.stringify(['id', 'File', 'write', [{ VLMType: 'ArrayBuffer', data: btoa(chunks.join('')) }]]);
    }
    function decode(base64) {
        var binary = atob(base64);
        var out = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
        return out.buffer;
    }
    function check(ok, what) { if (!ok) throw new Error('wrong answer: ' + what); }

    document.addEventListener('deviceready', async function () {
        var out = { samples: {} };
        function add(name, ms) { (out.samples[name] = out.samples[name] || []).push(ms); }
        try {
            var bytes = randomBytes(BYTES);
            var text = 'abcdefghij'.repeat(BYTES / 10);
            var fs = await velmora.file.requestFileSystem(velmora.file.PERSISTENT);
            var entry = await fs.root.getFile('bench.bin', { create: true });
            for (var run = 0; run <= RUNS; run++) {  // run 0 warms up and is not kept
                var keep = run > 0 ? add : function () {};
                var t;

                t = await timed(function () { return velmora.call('Raw', 'sink', [bytes]); });
                check(t.value === BYTES, 'sink');
                keep('raw page->native', t.ms);
                t = await timed(function () { return velmora.call('Raw', 'source', [BYTES]); });
                check(t.value.byteLength === BYTES, 'source');
                keep('raw native->page', t.ms);
                t = await timed(function () { return velmora.call('Raw', 'sourceAsync', [BYTES]); });
                check(t.value.byteLength === BYTES, 'sourceAsync');
                keep('raw native->page, pool', t.ms);
                t = await timed(function () { return velmora.call('Raw', 'echo', [bytes]); });
                check(t.value.byteLength === BYTES, 'echo');
                keep('raw echo round trip', t.ms);

                t = await timed(function () { return entry.createWriter().then(function (w) { return w.write(text); }); });
                check(t.value === BYTES, 'write text');
                keep('write text', t.ms);
                t = await timed(function () { return entry.createWriter().then(function (w) { return w.write(bytes); }); });
                check(t.value === BYTES, 'write bytes');
                keep('write ArrayBuffer', t.ms);
                t = await timed(function () { return entry.arrayBuffer(); });
                check(t.value.byteLength === BYTES, 'read bytes');
                keep('readAsArrayBuffer', t.ms);
                t = await timed(function () { return entry.dataURL(); });
                check(t.value.startsWith('data:application/octet-stream;base64,') || t.value.startsWith('data:'), 'read data URL');
                keep('readAsDataURL', t.ms);

                var encoded;
                t = await timed(function () { encoded = encode(bytes); return encoded.length; });
                keep('page encode (Base64, JSON)', t.ms);
                var base64 = JSON.parse(encoded)[3][0].data;
                t = await timed(function () { return decode(base64); });
                check(t.value.byteLength === BYTES, 'decode');
                keep('page decode (Base64)', t.ms);
            }
            var back = new Uint8Array(await entry.arrayBuffer());
            for (var i = 0; i < BYTES; i += 4099) check(back[i] === bytes[i], 'bytes read back');
        } catch (e) {
            out.error = String((e && e.stack) || e);
        }
        report(out);
    });
})();
