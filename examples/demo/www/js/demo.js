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
