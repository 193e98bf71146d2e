// Exercises the bridge and the application scheme from the page, then reports to the test.
(function () {
    'use strict';
    function report(value) { velmora.exec(null, null, 'Report', 'done', [value]); }

    async function fetchInfo(url) {
        const r = await fetch(url);
        return { status: r.status, type: r.headers.get('content-type'), cache: r.headers.get('cache-control'),
                 body: await r.text() };
    }

    document.addEventListener('deviceready', async function () {
        const out = { early: window.__early };
        try {
            out.echo = await velmora.call('Echo', 'echo',
                [{ text: 'h\u00e9llo \u2713 "q" \\', n: 1.5, big: 9007199254740991, list: [1, null, true] }]);
            try {
                await velmora.call('Echo', 'fail', ['bad thing']);
                out.fail = 'resolved';
            } catch (e) {
                out.fail = e;
            }
            out.keep = await new Promise(function (resolve) {
                const got = [];
                velmora.exec(function (v) { got.push(v); if (got.length === 3) resolve(got); }, null, 'Echo', 'keep', []);
            });
            // Large enough to be delivered as JSON.parse('...'): quotes, backslashes and line
            // separators must come back unchanged.
            const big = [];
            for (let i = 0; i < 3000; i++) big.push({ i: i, s: 'it\'s "q" \\ \u2028 \u00e9 ' + i });
            const echoedBig = await velmora.call('Echo', 'echo', [big]);
            out.bigEchoSame = JSON.stringify(echoedBig) === JSON.stringify(big);
            out.pending = velmora.require('velmora/exec').pendingCallbackCount();
            if (location.protocol !== 'file:') {
                out.route = await fetchInfo('/some/route');
                out.missing = await fetchInfo('/missing.js');
                out.css = await fetchInfo('/css/app.css');
            }
        } catch (e) {
            out.error = String((e && e.stack) || e);
        }
        report(out);
    });
    document.addEventListener('pause', function () { report('pause'); });
    document.addEventListener('resume', function () { report('resume'); });
})();
