// Unit tests of velmora-file.js in Node: a fake "File" service answers the posted commands.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// answers: action -> (args) => [status, message]; every command is recorded.
function loadPage(answers) {
    const commands = [];
    let window;
    const post = (text) => {
        const [id, service, action, args] = JSON.parse(text);
        commands.push({ service, action, args });
        const answer = answers[action] ? answers[action](args) : [9, 'no fake for ' + action];
        setTimeout(() => window.velmora.require('velmora/exec').nativeCallback(id, answer[0], answer[1], 0, 0), 0);
    };
    const document = {
        readyState: 'complete',
        createEvent() { return { initEvent(type) { this.type = type; } }; },
        addEventListener() {},
        dispatchEvent() {},
    };
    window = {
        document,
        btoa: (s) => Buffer.from(s, 'latin1').toString('base64'),
        atob: (s) => Buffer.from(s, 'base64').toString('latin1'),
        webkit: { messageHandlers: { velmora: { postMessage: post } } },
        setTimeout, console: { error() {}, log() {} }, Blob, Promise, Map, ArrayBuffer, Uint8Array,
    };
    window.window = window;
    const context = vm.createContext(window);
    for (const name of ['velmora.js', 'velmora-file.js'])
        vm.runInContext(fs.readFileSync(path.join(__dirname, '..', name), 'utf8'), context);
    return { commands, file: window.velmora.file };
}

function entryJSON(fullPath, isDirectory, filesystemName = 'persistent') {
    const name = fullPath === '/' ? '/' : fullPath.replace(/\/$/, '').split('/').pop();
    return { isFile: !isDirectory, isDirectory, name, fullPath, filesystemName, nativeURL: 'file:///x' + fullPath };
}

test('entries are addressed by vlmfile URLs the shell decodes back to their path', async () => {
    const { commands, file } = loadPage({
        getFile: (args) => [1, entryJSON('/' + args[1], false)],
    });
    const root = file.entryFromJSON(entryJSON('/', true));
    assert.strictEqual(root.toURL(), 'vlmfile://localhost/persistent/');
    const entry = await root.getFile('a b#1?x%é.txt', { create: true, exclusive: 0 });
    assert.deepStrictEqual(commands[0].args, ['vlmfile://localhost/persistent/', 'a b#1?x%é.txt', { create: true, exclusive: false }]);
    assert.ok(entry instanceof file.FileEntry);
    const url = entry.toURL();
    assert.strictEqual(url, 'vlmfile://localhost/persistent/a%20b%231%3Fx%25%C3%A9.txt');
    assert.strictEqual(decodeURIComponent(new URL(url).pathname), '/persistent/a b#1?x%é.txt');

    // Photo-library paths keep their query as it is.
    const asset = file.entryFromJSON(entryJSON('/asset/asset.JPG?id=7&ext=JPG', false, 'assets-library'));
    assert.strictEqual(asset.toURL(), 'vlmfile://localhost/assets-library/asset/asset.JPG?id=7&ext=JPG');
});

test('failures reject with FileError codes or the shell\'s text', async () => {
    const { file } = loadPage({
        getDirectory: () => [6, 12],
        readEntries: () => [5, 'readEntries not supported for assets-library URLs.'],
    });
    const root = file.entryFromJSON(entryJSON('/', true));
    await assert.rejects(root.getDirectory('d', { create: true, exclusive: true }), (e) => {
        assert.ok(e instanceof file.FileError && typeof e.stack === 'string');
        assert.strictEqual(e.code, file.FileError.PATH_EXISTS_ERR);
        assert.strictEqual(e.errorName, 'PATH_EXISTS_ERR');
        return true;
    });
    await assert.rejects(root.createReader().readEntries(), (e) => {
        assert.strictEqual(e.code, undefined);
        assert.strictEqual(e.message, 'readEntries not supported for assets-library URLs.');
        return true;
    });
});

test('a directory reader answers every entry once, then []', async () => {
    const { commands, file } = loadPage({
        readEntries: () => [1, [entryJSON('/d/a.txt', false), entryJSON('/d/sub/', true)]],
    });
    const reader = file.entryFromJSON(entryJSON('/d/', true)).createReader();
    const first = await reader.readEntries();
    assert.deepStrictEqual(first.map((e) => [e.name, e.isDirectory]), [['a.txt', false], ['sub', true]]);
    assert.strictEqual((await reader.readEntries()).length, 0);
    assert.strictEqual(commands.length, 1);
});

test('a writer writes from its position and the file then ends after the data', async () => {
    const { commands, file } = loadPage({
        getFileMetadata: () => [1, { name: 'a.bin', type: 'application/octet-stream', size: 10, fullPath: '/a.bin' }],
        write: (args) => [1, typeof args[1] === 'string' ? Buffer.byteLength(args[1]) : Buffer.from(args[1].data, 'base64').length],
        truncate: (args) => [1, args[1]],
    });
    const entry = file.entryFromJSON(entryJSON('/a.bin', false));
    const writer = await entry.createWriter();
    assert.strictEqual(writer.length, 10);
    writer.seek(-4);
    assert.strictEqual(writer.position, 6);
    const pending = writer.write(new Uint8Array([1, 2, 3]));
    await assert.rejects(writer.write('again'), (e) => e.code === file.FileError.INVALID_STATE_ERR);
    assert.strictEqual(await pending, 3);
    const write = commands.find((c) => c.action === 'write');
    assert.deepStrictEqual(write.args, ['vlmfile://localhost/persistent/a.bin', { VLMType: 'ArrayBuffer', data: 'AQID' }, 6]);
    assert.deepStrictEqual([writer.position, writer.length], [9, 9]);

    writer.seek(0);
    assert.strictEqual(await writer.write('héllo'), 6);
    assert.deepStrictEqual([writer.position, writer.length], [6, 6]);
    writer.seek(100);
    assert.strictEqual(writer.position, 6);
    assert.strictEqual(await writer.truncate(2), 2);
    assert.deepStrictEqual([writer.position, writer.length], [2, 2]);
});

test('readers read whole entries or slices of files and report through handlers', async () => {
    const { commands, file } = loadPage({
        getFileMetadata: () => [1, { name: 'a.txt', type: 'text/plain', size: 10, fullPath: '/a.txt', lastModifiedDate: 5 }],
        readAsArrayBuffer: () => [1, { VLMType: 'ArrayBuffer', data: 'AQID' }],
        readAsText: (args) => (args[1].toLowerCase() === 'utf-8' ? [1, 'text'] : [6, 5]),
    });
    const entry = file.entryFromJSON(entryJSON('/a.txt', false));
    assert.strictEqual(await entry.text(), 'text');
    assert.deepStrictEqual(commands[0].args, ['vlmfile://localhost/persistent/a.txt', 'UTF-8', 0, -1]);

    const whole = await entry.file();
    const part = whole.slice(2, -3).slice(1);
    assert.deepStrictEqual([part.start, part.end, part.size], [3, 7, 4]);
    const reader = new file.FileReader();
    const seen = [];
    reader.onload = () => seen.push('load');
    reader.onloadend = () => seen.push('loadend');
    const bytes = await reader.readAsArrayBuffer(part);
    assert.deepStrictEqual(Array.from(new Uint8Array(bytes)), [1, 2, 3]);
    assert.deepStrictEqual(commands[commands.length - 1].args, ['vlmfile://localhost/persistent/a.txt', 3, 7]);
    assert.deepStrictEqual(seen, ['load', 'loadend']);
    assert.strictEqual(reader.readyState, file.FileReader.DONE);

    reader.onerror = () => seen.push('error');
    await assert.rejects(reader.readAsText(entry, 'latin1'), (e) => e.code === file.FileError.ENCODING_ERR);
    assert.strictEqual(reader.error.code, 5);
    assert.deepStrictEqual(seen.slice(2), ['error', 'loadend']);
});
