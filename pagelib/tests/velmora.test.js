// Unit tests of the page library in Node with a fake document and message channel.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function loadPage() {
    const listeners = {};
    const posted = [];
    const document = {
        readyState: 'complete',
        createEvent() {
            return { initEvent(type) { this.type = type; } };
        },
        addEventListener(type, fn) { (listeners[type] = listeners[type] || []).push(fn); },
        dispatchEvent(event) { (listeners[event.type] || []).forEach((fn) => fn.call(document, event)); },
    };
    const window = {
        document,
        btoa: (s) => Buffer.from(s, 'latin1').toString('base64'),
        atob: (s) => Buffer.from(s, 'base64').toString('latin1'),
        webkit: { messageHandlers: { velmora: { postMessage: (m) => posted.push(m) } } },
        setTimeout, console: { error() {}, log() {} }, Blob, Promise, Map, ArrayBuffer, Uint8Array,
    };
    window.window = window;
    const context = vm.createContext(window);
    vm.runInContext(fs.readFileSync(path.join(__dirname, '..', 'velmora.js'), 'utf8'), context);
    return { window, posted, velmora: window.velmora };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

test('exec posts one JSON command per call with a valid callback id', () => {
    const { posted, velmora } = loadPage();
    velmora.exec(() => {}, () => {}, 'My Service!', 'act', [1, 'a']);
    assert.strictEqual(posted.length, 1);
    const [id, service, action, args] = JSON.parse(posted[0]);
    assert.match(id, /^[A-Za-z0-9._-]{1,100}$/);
    assert.ok(id.startsWith('MyService'));
    assert.deepStrictEqual([service, action, args], ['My Service!', 'act', [1, 'a']]);
});

test('settled callbacks are removed; keepCallback keeps them', () => {
    const { posted, velmora } = loadPage();
    const exec = velmora.require('velmora/exec');
    const seen = [];
    for (let i = 0; i < 5000; i++) velmora.exec((v) => seen.push(v), null, 'S', 'a', []);
    for (const text of posted) exec.nativeCallback(JSON.parse(text)[0], 1, 'ok', 0, 0);
    assert.strictEqual(seen.length, 5000);
    assert.strictEqual(exec.pendingCallbackCount(), 0);

    const events = [];
    velmora.exec((v) => events.push(v), (e) => events.push('fail:' + e), 'S', 'watch', []);
    const id = JSON.parse(posted[posted.length - 1])[0];
    exec.nativeCallback(id, 1, 'one', 1, 0);
    exec.nativeCallback(id, 0, null, 1, 0);
    exec.nativeCallback(id, 9, 'bad', 0, 0);
    exec.nativeCallback(id, 1, 'late', 0, 0);
    assert.deepStrictEqual(events, ['one', 'fail:bad']);
});

test('bytes travel as ArrayBuffer dictionaries and MultiPart spreads arguments', () => {
    const { posted, velmora } = loadPage();
    const exec = velmora.require('velmora/exec');
    let got;
    velmora.exec((...args) => { got = args; }, null, 'S', 'a', [new Uint8Array([0, 1, 2])]);
    const [id, , , args] = JSON.parse(posted[0]);
    assert.deepStrictEqual(args, [{ VLMType: 'ArrayBuffer', data: 'AAEC' }]);
    exec.nativeCallback(id, 1, { VLMType: 'MultiPart', messages: [{ VLMType: 'ArrayBuffer', data: '/w==' }, 's', 3] }, 0, 0);
    assert.deepStrictEqual([...new Uint8Array(got[0])], [255]);
    assert.deepStrictEqual(got.slice(1), ['s', 3]);
});

test('commands made inside nativeEvalAndFetch come back as one batch', () => {
    const { posted, velmora } = loadPage();
    const exec = velmora.require('velmora/exec');
    const batch = exec.nativeEvalAndFetch(() => {
        velmora.exec(() => {}, null, 'A', 'x', []);
        velmora.exec(() => {}, null, 'B', 'y', []);
    });
    assert.strictEqual(posted.length, 0);
    const commands = JSON.parse(batch);
    assert.deepStrictEqual(commands.map((c) => c[1]), ['A', 'B']);
    assert.strictEqual(exec.nativeEvalAndFetch(() => {}), '');
});

test('deviceready is sticky and promise calls resolve and reject', async () => {
    const { posted, velmora, window } = loadPage();
    await tick();
    let late = false;
    window.document.addEventListener('deviceready', () => { late = true; });
    await tick();
    assert.ok(late);

    const exec = velmora.require('velmora/exec');
    const ok = velmora.call('S', 'a', []);
    const bad = velmora.call('S', 'b', []);
    exec.nativeCallback(JSON.parse(posted[0])[0], 1, { v: 1 }, 0, 0);
    exec.nativeCallback(JSON.parse(posted[1])[0], 9, 'nope', 0, 0);
    assert.deepStrictEqual(await ok, { v: 1 });
    await assert.rejects(bad, (e) => e === 'nope');
});

test('a page without the native channel fails the call instead of losing it', async () => {
    const { velmora, window } = loadPage();
    delete window.webkit;
    let error;
    velmora.exec(null, (e) => { error = e; }, 'S', 'a', []);
    await tick();
    assert.match(error, /no native bridge/);
});
