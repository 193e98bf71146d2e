/*
 * velmora-file.js — files for the web application, over the "File" service.
 *
 * Include it after velmora.js:  <script src="velmora.js"></script><script src="velmora-file.js"></script>
 *
 *   const fs = await velmora.file.requestFileSystem(velmora.file.PERSISTENT);
 *   const entry = await fs.root.getFile('notes/a.txt', { create: true });
 *   await (await entry.createWriter()).write('hello');
 *   const text = await new velmora.file.FileReader().readAsText(entry);   // or entry.text()
 *   img.src = entry.toURL();                                               // vlmfile://localhost/persistent/notes/a.txt
 *
 * Every operation returns a Promise; failures reject with a velmora.file.FileError whose code is
 * one of the FileError codes (1 NOT_FOUND_ERR … 12 PATH_EXISTS_ERR), or undefined when the shell
 * answered with a text (the text is the message). Readers and writers also call the familiar
 * on… handlers (onload, onerror, onloadend, onwrite, onwriteend, …) when they are set.
 */
(function (global) {
    'use strict';
    var velmora = global.velmora;
    if (!velmora) throw new Error('velmora-file.js needs velmora.js first');
    if (velmora.file) return;

    var SERVICE = 'File';
    var ERROR_NAMES = [undefined, 'NOT_FOUND_ERR', 'SECURITY_ERR', 'ABORT_ERR', 'NOT_READABLE_ERR',
        'ENCODING_ERR', 'NO_MODIFICATION_ALLOWED_ERR', 'INVALID_STATE_ERR', 'SYNTAX_ERR',
        'INVALID_MODIFICATION_ERR', 'QUOTA_EXCEEDED_ERR', 'TYPE_MISMATCH_ERR', 'PATH_EXISTS_ERR'];

    function FileError(code, message) {
        var name = typeof code === 'number' ? ERROR_NAMES[code] : undefined;
        var error = new Error(message || name || 'file error');
        Object.setPrototypeOf(error, FileError.prototype);
        error.code = typeof code === 'number' ? code : undefined;
        error.name = 'FileError';
        error.errorName = name;
        return error;
    }
    FileError.prototype = Object.create(Error.prototype);
    FileError.prototype.constructor = FileError;
    ERROR_NAMES.forEach(function (name, code) { if (name) FileError[name] = code; });

    // A failure answer of the shell: an error code, a text, or nothing.
    function toFileError(message) {
        if (message instanceof Error) return message;
        if (typeof message === 'number') return new FileError(message);
        if (typeof message === 'string') return new FileError(undefined, message);
        return new FileError(undefined, 'the file operation failed');
    }

    function call(action, args) {
        return new Promise(function (resolve, reject) {
            velmora.exec(resolve, function (m) { reject(toFileError(m)); }, SERVICE, action, args);
        });
    }

    // ---- file systems and entries

    var fileSystems = {};  // by name: one object per file system

    function FileSystem(name, rootJSON) {
        this.name = name;
        this.root = new DirectoryEntry(rootJSON || { name: '', fullPath: '/', filesystemName: name }, this);
    }
    FileSystem.prototype.toJSON = function () { return { name: this.name, root: this.root }; };

    function fileSystemNamed(name, rootJSON) {
        var known = fileSystems[name];
        if (!known || (rootJSON && !known.root.nativeURL)) known = fileSystems[name] = new FileSystem(name, rootJSON);
        return known;
    }

    function entryFromJSON(json) {
        if (!json || typeof json !== 'object') throw new FileError(undefined, 'not an entry: ' + JSON.stringify(json));
        var fs = fileSystemNamed(json.filesystemName);
        return json.isDirectory ? new DirectoryEntry(json, fs) : new FileEntry(json, fs);
    }

    // "/a b/c.txt" -> "/a%20b/c.txt": the shell decodes the path of a vlmfile URL.
    function encodePath(path) {
        return String(path).split('/').map(encodeURIComponent).join('/');
    }

    function Entry(json, fileSystem) {
        this.isFile = !json.isDirectory;
        this.isDirectory = !!json.isDirectory;
        this.name = json.name;
        this.fullPath = json.fullPath;
        this.filesystemName = json.filesystemName;
        this.nativeURL = json.nativeURL;
        this.filesystem = fileSystem;
    }
    // The entry's "vlmfile" URL: what the shell takes as an argument, and what a page can load
    // (<img src>, fetch) while the file plugin runs.
    Entry.prototype.toInternalURL = function () {
        // Photo-library paths carry their query ("?id=…&ext=JPG") and go as they are.
        var path = this.filesystemName === 'assets-library' ? this.fullPath : encodePath(this.fullPath);
        return 'vlmfile://localhost/' + this.filesystemName + path;
    };
    Entry.prototype.toURL = Entry.prototype.toInternalURL;
    Entry.prototype.toJSON = function () {
        return { isFile: this.isFile, isDirectory: this.isDirectory, name: this.name, fullPath: this.fullPath,
                 filesystemName: this.filesystemName, nativeURL: this.nativeURL };
    };
    Entry.prototype.getMetadata = function () {
        return call('getFileMetadata', [this.toInternalURL()]).then(function (m) {
            return { size: m.size, modificationTime: m.lastModifiedDate === undefined ? undefined : new Date(m.lastModifiedDate) };
        });
    };
    Entry.prototype.setMetadata = function (metadata) {
        return call('setMetadata', [this.toInternalURL(), metadata || {}]).then(function () {});
    };
    Entry.prototype.getParent = function () {
        return call('getParent', [this.toInternalURL()]).then(entryFromJSON);
    };
    Entry.prototype.remove = function () {
        return call('remove', [this.toInternalURL()]).then(function () {});
    };
    function copyOrMove(action, entry, parent, newName) {
        if (!parent || !parent.isDirectory) return Promise.reject(new FileError(FileError.NOT_FOUND_ERR, action + ' needs a directory entry'));
        var args = [entry.toInternalURL(), parent.toInternalURL()];
        if (newName !== undefined) args.push(newName);
        return call(action, args).then(entryFromJSON);
    }
    Entry.prototype.copyTo = function (parent, newName) { return copyOrMove('copyTo', this, parent, newName); };
    Entry.prototype.moveTo = function (parent, newName) { return copyOrMove('moveTo', this, parent, newName); };

    function DirectoryEntry(json, fileSystem) {
        Entry.call(this, json, fileSystem);
        this.isFile = false;
        this.isDirectory = true;
    }
    DirectoryEntry.prototype = Object.create(Entry.prototype);
    DirectoryEntry.prototype.constructor = DirectoryEntry;

    function getEntry(action, dir, path, options) {
        var o = {};
        if (options && options.create !== undefined) o.create = !!options.create;
        if (options && options.exclusive !== undefined) o.exclusive = !!options.exclusive;
        return call(action, [dir.toInternalURL(), String(path), o]).then(entryFromJSON);
    }
    DirectoryEntry.prototype.getFile = function (path, options) { return getEntry('getFile', this, path, options); };
    DirectoryEntry.prototype.getDirectory = function (path, options) { return getEntry('getDirectory', this, path, options); };
    DirectoryEntry.prototype.removeRecursively = function () {
        return call('removeRecursively', [this.toInternalURL()]).then(function () {});
    };
    DirectoryEntry.prototype.createReader = function () { return new DirectoryReader(this); };

    // Lists a directory. As with the web's directory readers, the first readEntries() answers
    // every entry and later calls answer [], so "read until empty" loops end.
    function DirectoryReader(directory) {
        this.directory = directory;
        this.hasRead = false;
    }
    DirectoryReader.prototype.readEntries = function () {
        if (this.hasRead) return Promise.resolve([]);
        this.hasRead = true;
        return call('readEntries', [this.directory.toInternalURL()]).then(function (list) {
            return list.map(entryFromJSON);
        });
    };

    function FileEntry(json, fileSystem) {
        Entry.call(this, json, fileSystem);
        this.isFile = true;
        this.isDirectory = false;
    }
    FileEntry.prototype = Object.create(Entry.prototype);
    FileEntry.prototype.constructor = FileEntry;
    FileEntry.prototype.file = function () {
        var entry = this;
        return call('getFileMetadata', [this.toInternalURL()]).then(function (m) {
            return new VelmoraFile(entry, m.name, m.type, m.lastModifiedDate, 0, m.size);
        });
    };
    FileEntry.prototype.createWriter = function () {
        var entry = this;
        return this.file().then(function (file) { return new FileWriter(entry, file.size); });
    };
    FileEntry.prototype.text = function () { return new FileReader().readAsText(this); };
    FileEntry.prototype.arrayBuffer = function () { return new FileReader().readAsArrayBuffer(this); };
    FileEntry.prototype.dataURL = function () { return new FileReader().readAsDataURL(this); };

    // What FileEntry.file() answers: the file's metadata and a byte range [start, end) of it.
    function VelmoraFile(entry, name, type, lastModified, start, end) {
        this.entry = entry;
        this.name = name;
        this.localURL = entry.toInternalURL();
        this.type = type || '';
        this.lastModified = lastModified;
        this.lastModifiedDate = lastModified === undefined ? undefined : new Date(lastModified);
        this.start = start;
        this.end = end;
        this.size = Math.max(0, end - start);
    }
    // Blob.slice rules: negative positions count from the end, positions are clamped.
    VelmoraFile.prototype.slice = function (start, end) {
        var size = this.size;
        function clamp(v, d) {
            if (v === undefined) return d;
            v = Math.trunc(Number(v)) || 0;
            return v < 0 ? Math.max(size + v, 0) : Math.min(v, size);
        }
        var from = clamp(start, 0);
        var to = Math.max(from, clamp(end, size));
        return new VelmoraFile(this.entry, this.name, this.type, this.lastModified, this.start + from, this.start + to);
    };

    // ---- readers and writers

    function fire(target, name, extra) {
        var handler = target['on' + name];
        if (typeof handler !== 'function') return;
        var event = { type: name, target: target };
        if (extra) for (var k in extra) event[k] = extra[k];
        try {
            handler.call(target, event);
        } catch (e) {
            if (global.console) console.error('velmora-file: error in on' + name + ': ' + (e && e.stack || e));
        }
    }

    // Reads a FileEntry (whole file) or a VelmoraFile (its range).
    function FileReader() {
        this.readyState = FileReader.EMPTY;
        this.result = null;
        this.error = null;
        this.readId = 0;
    }
    FileReader.EMPTY = 0;
    FileReader.LOADING = 1;
    FileReader.DONE = 2;

    function range(source) {
        if (source instanceof VelmoraFile) return { url: source.localURL, start: source.start, end: source.end };
        if (source instanceof Entry && source.isFile) return { url: source.toInternalURL(), start: 0, end: -1 };
        return null;
    }

    FileReader.prototype.read = function (action, source, encoding) {
        var reader = this;
        if (reader.readyState === FileReader.LOADING) {
            return Promise.reject(new FileError(FileError.INVALID_STATE_ERR, 'the reader is already reading'));
        }
        var r = range(source);
        if (!r) return Promise.reject(new FileError(FileError.NOT_FOUND_ERR, 'read needs a FileEntry or a file from FileEntry.file()'));
        var id = ++reader.readId;
        reader.readyState = FileReader.LOADING;
        reader.result = null;
        reader.error = null;
        fire(reader, 'loadstart');
        var args = action === 'readAsText' ? [r.url, encoding || 'UTF-8', r.start, r.end] : [r.url, r.start, r.end];
        return call(action, args).then(function (result) {
            if (id !== reader.readId) throw new FileError(FileError.ABORT_ERR, 'aborted');
            reader.readyState = FileReader.DONE;
            reader.result = result;
            fire(reader, 'load');
            fire(reader, 'loadend');
            return result;
        }, function (error) {
            if (id !== reader.readId) throw new FileError(FileError.ABORT_ERR, 'aborted');
            reader.readyState = FileReader.DONE;
            reader.error = error;
            fire(reader, 'error');
            fire(reader, 'loadend');
            throw error;
        });
    };
    FileReader.prototype.readAsText = function (source, encoding) { return this.read('readAsText', source, encoding); };
    FileReader.prototype.readAsDataURL = function (source) { return this.read('readAsDataURL', source); };
    FileReader.prototype.readAsArrayBuffer = function (source) { return this.read('readAsArrayBuffer', source); };
    FileReader.prototype.readAsBinaryString = function (source) { return this.read('readAsBinaryString', source); };
    // The answer of a running read is dropped; its promise rejects with ABORT_ERR.
    FileReader.prototype.abort = function () {
        if (this.readyState !== FileReader.LOADING) return;
        this.readId++;
        this.readyState = FileReader.DONE;
        this.result = null;
        this.error = new FileError(FileError.ABORT_ERR, 'aborted');
        fire(this, 'abort');
        fire(this, 'loadend');
    };

    // Writes a file from a position. The shell cuts the file at the position before it writes,
    // so a write always ends the file: length = position + bytes written.
    function FileWriter(entry, length) {
        this.entry = entry;
        this.localURL = entry.toInternalURL();
        this.position = 0;
        this.length = length || 0;
        this.readyState = FileWriter.INIT;
        this.error = null;
    }
    FileWriter.INIT = 0;
    FileWriter.WRITING = 1;
    FileWriter.DONE = 2;

    FileWriter.prototype.run = function (action, args, onSuccess) {
        var writer = this;
        if (writer.readyState === FileWriter.WRITING) {
            return Promise.reject(new FileError(FileError.INVALID_STATE_ERR, 'the writer is already writing'));
        }
        writer.readyState = FileWriter.WRITING;
        writer.error = null;
        fire(writer, 'writestart');
        return Promise.resolve(args).then(function (resolved) {
            return call(action, resolved);
        }).then(function (answer) {
            onSuccess(answer);
            writer.readyState = FileWriter.DONE;
            fire(writer, 'write');
            fire(writer, 'writeend');
            return answer;
        }, function (error) {
            writer.readyState = FileWriter.DONE;
            writer.error = toFileError(error);
            fire(writer, 'error');
            fire(writer, 'writeend');
            throw writer.error;
        });
    };

    // data: text (written as UTF-8), an ArrayBuffer, a typed array or DataView, or a Blob.
    // Resolves to the number of bytes written.
    FileWriter.prototype.write = function (data) {
        var writer = this;
        var at = writer.position;
        var payload;
        if (typeof data === 'string' || data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
            payload = data;
        } else if (global.Blob && data instanceof global.Blob) {
            payload = data.arrayBuffer();
        } else {
            return Promise.reject(new FileError(FileError.TYPE_MISMATCH_ERR, 'write takes text, bytes or a Blob'));
        }
        var args = Promise.resolve(payload).then(function (p) { return [writer.localURL, p, at]; });
        return writer.run('write', args, function (written) {
            writer.position = at + written;
            writer.length = writer.position;
        });
    };
    // Moves the position (negative offsets count from the end; clamped to the file).
    FileWriter.prototype.seek = function (offset) {
        if (this.readyState === FileWriter.WRITING) throw new FileError(FileError.INVALID_STATE_ERR, 'the writer is writing');
        offset = Math.trunc(Number(offset)) || 0;
        this.position = offset < 0 ? Math.max(this.length + offset, 0) : Math.min(offset, this.length);
    };
    // Cuts or extends (with zero bytes) the file to the size; resolves to the new length.
    FileWriter.prototype.truncate = function (size) {
        var writer = this;
        size = Math.max(0, Math.trunc(Number(size)) || 0);
        return writer.run('truncate', [writer.localURL, size], function (length) {
            writer.length = length;
            writer.position = Math.min(writer.position, length);
        });
    };

    // ---- entry points

    var file = {
        TEMPORARY: 0,
        PERSISTENT: 1,
        FileError: FileError,
        FileReader: FileReader,
        FileWriter: FileWriter,
        DirectoryReader: DirectoryReader,
        Entry: Entry,
        FileEntry: FileEntry,
        DirectoryEntry: DirectoryEntry,
        FileSystem: FileSystem,
        File: VelmoraFile,
        // type: TEMPORARY, PERSISTENT, or the index of any registered file system.
        requestFileSystem: function (type, size) {
            return call('requestFileSystem', [type, size || 0]).then(function (answer) {
                return fileSystemNamed(answer.name, answer.root);
            });
        },
        requestAllFileSystems: function () {
            return call('requestAllFileSystems', []).then(function (roots) {
                return roots.map(function (root) { return fileSystemNamed(root.filesystemName, root); });
            });
        },
        // A vlmfile URL, a file URL inside the sandbox, or an assets-library URL.
        resolveLocalFileSystemURL: function (url) {
            return call('resolveLocalFileSystemURI', [String(url)]).then(entryFromJSON);
        },
        requestAllPaths: function () { return call('requestAllPaths', []); },
        getFreeDiskSpace: function () {
            return call('getFreeDiskSpace', []).then(function (text) { return Number(text); });
        },
        // The entry of a file-system URL without asking the shell (no existence check).
        entryFromJSON: entryFromJSON
    };

    velmora.define('velmora/file', function (require, exports, module) { module.exports = file; });
    velmora.file = file;
})(typeof window !== 'undefined' ? window : globalThis);
