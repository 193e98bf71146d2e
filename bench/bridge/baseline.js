// Program A's page bridge: WebKitGTK alone. Commands are posted as plain arrays (objects), the
// native side answers with a callback script.
(function () {
    'use strict';
    var callbacks = new Map();
    var next = 1;
    window.baselineCallback = function (id, ok, value) {
        var cb = callbacks.get(id);
        callbacks.delete(id);
        if (cb) (ok ? cb.resolve : cb.reject)(value);
    };
    window.bench = {
        call: function (service, action, args) {
            return new Promise(function (resolve, reject) {
                var id = 'b' + (next++);
                callbacks.set(id, { resolve: resolve, reject: reject });
                window.webkit.messageHandlers.velmora.postMessage([id, service, action, args]);
            });
        },
        report: function (value) { window.webkit.messageHandlers.report.postMessage(JSON.stringify(value)); },
        ready: function (fn) { if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn); else fn(); }
    };
})();
