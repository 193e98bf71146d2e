/*
 * velmora.js — the page half of the Velmora bridge.
 *
 * Include it first in the application's pages:  <script src="velmora.js"></script>
 *
 *   velmora.exec(success, failure, service, action, args)   callback form
 *   velmora.call(service, action, args) -> Promise           promise form
 *   document.addEventListener('deviceready', fn)              sticky: late listeners still run
 *
 * Commands are posted one per call on the "velmora" message channel as JSON text (WebKit copies
 * text far faster than a structured object). ArrayBuffers and typed arrays travel as
 * {VLMType: "ArrayBuffer", data: Base64}; results tagged that way arrive as ArrayBuffers, and
 * "MultiPart" results arrive as several callback arguments.
 */
(function (global) {
    'use strict';
    if (global.velmora && global.velmora.version) return;

    var VERSION = '0.1.0';
    // WebKit silently drops posted messages of around 512 MiB; refuse well before that.
    var MAX_COMMAND_BYTES = 256 * 1024 * 1024;

    var STATUS = {
        NO_RESULT: 0, OK: 1, CLASS_NOT_FOUND_EXCEPTION: 2, ILLEGAL_ACCESS_EXCEPTION: 3,
        INSTANTIATION_EXCEPTION: 4, MALFORMED_URL_EXCEPTION: 5, IO_EXCEPTION: 6,
        INVALID_ACTION: 7, JSON_EXCEPTION: 8, ERROR: 9
    };

    // ---- a minimal module system: velmora.define(id, factory), velmora.require(id)
    var factories = {};
    var modules = {};
    function define(id, factory) {
        if (factories[id]) throw new Error('velmora: module ' + id + ' already defined');
        factories[id] = factory;
    }
    function require(id) {
        if (modules[id]) return modules[id].exports;
        var factory = factories[id];
        if (!factory) throw new Error('velmora: module ' + id + ' not found');
        var module = { id: id, exports: {} };
        modules[id] = module;
        factory(require, module.exports, module);
        return module.exports;
    }

    // ---- bytes
    function isBytes(value) {
        return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
    }
    function bytesToBase64(value) {
        var bytes = value instanceof ArrayBuffer
            ? new Uint8Array(value)
            : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        var chunks = [];
        for (var i = 0; i < bytes.length; i += 0x8000) {
            chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
        }
        return global.btoa(chunks.join(''));
    }
    function base64ToArrayBuffer(text) {
        var binary = global.atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes.buffer;
    }
    function encodeArgs(args) {
        var out = new Array(args.length);
        for (var i = 0; i < args.length; i++) {
            out[i] = isBytes(args[i]) ? { VLMType: 'ArrayBuffer', data: bytesToBase64(args[i]) } : args[i];
        }
        return out;
    }
    function decodeMessage(message) {
        if (message && message.VLMType === 'ArrayBuffer') return [base64ToArrayBuffer(message.data)];
        if (message && message.VLMType === 'MultiPart') {
            return message.messages.map(function (m) {
                return m && m.VLMType === 'ArrayBuffer' ? base64ToArrayBuffer(m.data) : m;
            });
        }
        return [message];
    }

    // ---- the exec module
    define('velmora/exec', function (require, exports, module) {
        var callbacks = new Map();
        var nextId = Math.floor(Math.random() * 1000000000);
        var queued = [];          // commands made while native code evaluates a script
        var evaluating = 0;

        function channel() {
            var handlers = global.webkit && global.webkit.messageHandlers;
            return handlers && handlers.velmora;
        }

        // Callback ids: letters, digits, ".", "_" and "-" only, at most 100 characters.
        function makeCallbackId(service) {
            var prefix = String(service).replace(/[^A-Za-z0-9._-]/g, '').slice(0, 80);
            return prefix + (nextId++);
        }

        function failLater(fail, reject, message) {
            if (global.console) console.error(message);
            setTimeout(function () {
                if (fail) fail(message);
                if (reject) reject(new Error(message));
            }, 0);
        }

        function exec(success, fail, service, action, args) {
            args = encodeArgs(args || []);
            var callbackId = (success || fail) ? makeCallbackId(service) : 'INVALID';
            var text = JSON.stringify([callbackId, service, action, args]);
            // JSON text is UTF-16 in memory; its UTF-8 size is at most three bytes a unit.
            if (text.length * 3 > MAX_COMMAND_BYTES && new Blob([text]).size > MAX_COMMAND_BYTES) {
                failLater(fail, null, 'velmora: ' + service + '.' + action + ' arguments too large (' +
                    new Blob([text]).size + ' bytes; the limit is ' + MAX_COMMAND_BYTES + ')');
                return;
            }
            if (success || fail) callbacks.set(callbackId, { success: success, fail: fail });
            if (evaluating > 0) {
                queued.push(text);
                return;
            }
            var ch = channel();
            if (!ch) {
                callbacks.delete(callbackId);
                failLater(fail, null, 'velmora: no native bridge in this page (' + service + '.' + action + ')');
                return;
            }
            ch.postMessage(text);
        }

        function takeQueued() {
            if (queued.length === 0) return '';
            var text = '[' + queued.join(',') + ']';
            queued = [];
            return text;
        }

        exports.exec = exec;
        exports.STATUS = STATUS;
        exports.pendingCallbackCount = function () { return callbacks.size; };

        exports.nativeCallback = function (callbackId, status, message, keepCallback /*, debug */) {
            var entry = callbacks.get(callbackId);
            if (!entry) return;
            if (!keepCallback) callbacks.delete(callbackId);
            if (status === STATUS.NO_RESULT) return;
            var args = decodeMessage(message);
            var handler = status === STATUS.OK ? entry.success : entry.fail;
            if (!handler) return;
            try {
                handler.apply(null, args);
            } catch (e) {
                if (global.console) console.error('velmora: error in ' + callbackId + ' callback: ' + (e && e.stack || e));
            }
        };

        // Runs fn; commands it makes are returned as one batch instead of being posted.
        exports.nativeEvalAndFetch = function (fn) {
            evaluating++;
            try {
                fn();
            } finally {
                evaluating--;
            }
            return evaluating === 0 ? takeQueued() : '';
        };

        exports.nativeFetchMessages = function () {
            return takeQueued();
        };
    });

    // ---- document events
    var firedStickyEvents = {};
    var STICKY = { deviceready: true };

    function fireDocumentEvent(type, data /*, runNow */) {
        var event = global.document.createEvent('Events');
        event.initEvent(type, false, false);
        if (data) {
            for (var key in data) {
                if (Object.prototype.hasOwnProperty.call(data, key)) event[key] = data[key];
            }
        }
        if (STICKY[type]) firedStickyEvents[type] = event;
        global.document.dispatchEvent(event);
    }

    // Listeners for an event that has already fired still run, once, on a later turn.
    var addEventListener = global.document.addEventListener;
    global.document.addEventListener = function (type, listener, options) {
        addEventListener.call(global.document, type, listener, options);
        var fired = firedStickyEvents[type];
        if (fired && listener) {
            setTimeout(function () {
                if (typeof listener === 'function') listener.call(global.document, fired);
                else if (listener.handleEvent) listener.handleEvent(fired);
            }, 0);
        }
    };

    var exec = require('velmora/exec');
    var velmora = {
        version: VERSION,
        platformId: 'velmora',
        define: define,
        require: require,
        exec: exec.exec,
        call: function (service, action, args) {
            return new Promise(function (resolve, reject) {
                exec.exec(function (value) {
                    resolve(arguments.length > 1 ? Array.prototype.slice.call(arguments) : value);
                }, function (error) {
                    reject(error);
                }, service, action, args || []);
            });
        },
        fireDocumentEvent: fireDocumentEvent,
        STATUS: STATUS
    };
    global.velmora = velmora;

    function ready() {
        if (!firedStickyEvents.deviceready) fireDocumentEvent('deviceready');
    }
    if (global.document.readyState === 'loading') {
        global.document.addEventListener('DOMContentLoaded', ready);
    } else {
        setTimeout(ready, 0);
    }
})(typeof window !== 'undefined' ? window : globalThis);
