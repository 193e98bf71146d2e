// Program B's page bridge: the page library, as applications use it.
window.bench = {
    call: function (service, action, args) { return velmora.call(service, action, args); },
    report: function (value) { velmora.exec(null, null, 'BenchReport', 'done', [JSON.stringify(value)]); },
    ready: function (fn) { document.addEventListener('deviceready', fn); }
};
