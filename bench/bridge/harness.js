// The same measurements for both programs; timings on the page clock over many calls, the
// start-up time on the native clock (when the first report arrives).
(function () {
    'use strict';
    function now() { return performance.now(); }

    async function sequential(count, args) {
        var start = now();
        for (var i = 0; i < count; i++) await bench.call('Echo', 'echo', args);
        return now() - start;
    }

    async function burst(count) {
        var start = now(), all = [];
        for (var i = 0; i < count; i++) all.push(bench.call('Echo', 'echo', [i]));
        await Promise.all(all);
        return now() - start;
    }

    async function throughput(payload, count) {
        var bytes = JSON.stringify(payload).length;
        var ms = await sequential(count, [payload]);
        return (bytes * count / 1e6) / (ms / 1000);  // MB echoed per second
    }

    bench.ready(async function () {
        bench.report({ phase: 'ready' });
        var out = { phase: 'done' };
        await sequential(300, []);  // warm-up
        out.roundtripMs = (await sequential(3000, [])) / 3000;
        out.burstCallsPerS = 10000 / ((await burst(10000)) / 1000);
        out.echo1kMBps = await throughput('x'.repeat(1024), 2000);
        out.echo64kMBps = await throughput('x'.repeat(65536), 200);
        out.echo1mMBps = await throughput('x'.repeat(1 << 20), 20);
        var objects = [];
        for (var i = 0; i < 10000; i++) objects.push({ id: i, name: 'item ' + i, ok: i % 2 === 0, v: i * 0.5 });
        out.structMBps = await throughput(objects, 10);
        bench.report(out);
    });
})();
