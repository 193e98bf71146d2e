// Type declarations for velmora-file.js (files over the "File" service; include after velmora.js).

export type VelmoraFileErrorName =
    'NOT_FOUND_ERR' | 'SECURITY_ERR' | 'ABORT_ERR' | 'NOT_READABLE_ERR' | 'ENCODING_ERR' |
    'NO_MODIFICATION_ALLOWED_ERR' | 'INVALID_STATE_ERR' | 'SYNTAX_ERR' | 'INVALID_MODIFICATION_ERR' |
    'QUOTA_EXCEEDED_ERR' | 'TYPE_MISMATCH_ERR' | 'PATH_EXISTS_ERR';

/** Rejection value of every file operation. */
export interface VelmoraFileError extends Error {
    readonly name: 'FileError';
    /** 1 to 12; undefined when the shell answered with a text (then in message). */
    readonly code: number | undefined;
    readonly errorName: VelmoraFileErrorName | undefined;
}

export interface VelmoraFileErrorConstructor {
    new (code: number | undefined, message?: string): VelmoraFileError;
    readonly prototype: VelmoraFileError;
    readonly NOT_FOUND_ERR: 1; readonly SECURITY_ERR: 2; readonly ABORT_ERR: 3;
    readonly NOT_READABLE_ERR: 4; readonly ENCODING_ERR: 5; readonly NO_MODIFICATION_ALLOWED_ERR: 6;
    readonly INVALID_STATE_ERR: 7; readonly SYNTAX_ERR: 8; readonly INVALID_MODIFICATION_ERR: 9;
    readonly QUOTA_EXCEEDED_ERR: 10; readonly TYPE_MISMATCH_ERR: 11; readonly PATH_EXISTS_ERR: 12;
}

/** The entry object the shell answers with. */
export interface VelmoraEntryJSON {
    isFile: boolean;
    isDirectory: boolean;
    name: string;
    fullPath: string;
    filesystemName: string;
    nativeURL: string;
}

export interface VelmoraMetadata {
    size: number;
    modificationTime: Date | undefined;
}

export interface VelmoraFileSystem {
    readonly name: string;
    readonly root: VelmoraDirectoryEntry;
}

export interface VelmoraEntry {
    readonly isFile: boolean;
    readonly isDirectory: boolean;
    readonly name: string;
    readonly fullPath: string;
    readonly filesystemName: string;
    /** The file URL of the entry on this machine. */
    readonly nativeURL: string;
    readonly filesystem: VelmoraFileSystem;
    /** The entry's "vlmfile" URL, loadable by the page (img src, fetch) while the file plugin runs. */
    toURL(): string;
    toInternalURL(): string;
    toJSON(): VelmoraEntryJSON;
    getMetadata(): Promise<VelmoraMetadata>;
    /** For example {"com.apple.MobileBackup": 1} to exclude the entry from backups. */
    setMetadata(metadata: Record<string, unknown>): Promise<void>;
    getParent(): Promise<VelmoraDirectoryEntry>;
    remove(): Promise<void>;
    copyTo(parent: VelmoraDirectoryEntry, newName?: string): Promise<VelmoraEntry>;
    moveTo(parent: VelmoraDirectoryEntry, newName?: string): Promise<VelmoraEntry>;
}

export interface VelmoraFlags {
    create?: boolean;
    exclusive?: boolean;
}

export interface VelmoraDirectoryEntry extends VelmoraEntry {
    readonly isFile: false;
    readonly isDirectory: true;
    getFile(path: string, options?: VelmoraFlags): Promise<VelmoraFileEntry>;
    getDirectory(path: string, options?: VelmoraFlags): Promise<VelmoraDirectoryEntry>;
    removeRecursively(): Promise<void>;
    createReader(): VelmoraDirectoryReader;
}

export interface VelmoraDirectoryReader {
    /** Every entry on the first call, [] afterwards. */
    readEntries(): Promise<VelmoraEntry[]>;
}

export interface VelmoraFileEntry extends VelmoraEntry {
    readonly isFile: true;
    readonly isDirectory: false;
    file(): Promise<VelmoraFile>;
    createWriter(): Promise<VelmoraFileWriter>;
    text(): Promise<string>;
    arrayBuffer(): Promise<ArrayBuffer>;
    dataURL(): Promise<string>;
}

/** Metadata of a file and a byte range of it (the whole file from FileEntry.file()). */
export interface VelmoraFile {
    readonly entry: VelmoraFileEntry;
    readonly name: string;
    readonly localURL: string;
    readonly type: string;
    readonly size: number;
    readonly lastModified: number | undefined;
    readonly lastModifiedDate: Date | undefined;
    readonly start: number;
    readonly end: number;
    slice(start?: number, end?: number): VelmoraFile;
}

export interface VelmoraProgressEvent<T> {
    readonly type: string;
    readonly target: T;
}

export type VelmoraReadable = VelmoraFileEntry | VelmoraFile;

export interface VelmoraFileReader {
    readonly readyState: 0 | 1 | 2;
    readonly result: string | ArrayBuffer | null;
    readonly error: VelmoraFileError | null;
    onloadstart?: (event: VelmoraProgressEvent<VelmoraFileReader>) => void;
    onload?: (event: VelmoraProgressEvent<VelmoraFileReader>) => void;
    onerror?: (event: VelmoraProgressEvent<VelmoraFileReader>) => void;
    onabort?: (event: VelmoraProgressEvent<VelmoraFileReader>) => void;
    onloadend?: (event: VelmoraProgressEvent<VelmoraFileReader>) => void;
    /** Only "UTF-8" (any letter case) is supported. */
    readAsText(source: VelmoraReadable, encoding?: string): Promise<string>;
    /** "data:<type>;base64,…" */
    readAsDataURL(source: VelmoraReadable): Promise<string>;
    readAsArrayBuffer(source: VelmoraReadable): Promise<ArrayBuffer>;
    /** ASCII bytes as text. */
    readAsBinaryString(source: VelmoraReadable): Promise<string>;
    abort(): void;
}

export interface VelmoraFileWriter {
    readonly localURL: string;
    readonly position: number;
    readonly length: number;
    readonly readyState: 0 | 1 | 2;
    readonly error: VelmoraFileError | null;
    onwritestart?: (event: VelmoraProgressEvent<VelmoraFileWriter>) => void;
    onwrite?: (event: VelmoraProgressEvent<VelmoraFileWriter>) => void;
    onerror?: (event: VelmoraProgressEvent<VelmoraFileWriter>) => void;
    onwriteend?: (event: VelmoraProgressEvent<VelmoraFileWriter>) => void;
    /** Cuts the file at the position, then writes: the file ends after the data. Resolves to the bytes written. */
    write(data: string | ArrayBuffer | ArrayBufferView | Blob): Promise<number>;
    seek(offset: number): void;
    /** Resolves to the new length. */
    truncate(size: number): Promise<number>;
}

export interface VelmoraFilePaths {
    applicationDirectory: string;
    applicationStorageDirectory: string;
    dataDirectory: string;
    syncedDataDirectory: string;
    documentsDirectory: string;
    cacheDirectory: string;
    tempDirectory: string;
}

export interface VelmoraFileModule {
    readonly TEMPORARY: 0;
    readonly PERSISTENT: 1;
    readonly FileError: VelmoraFileErrorConstructor;
    readonly FileReader: { new (): VelmoraFileReader; readonly EMPTY: 0; readonly LOADING: 1; readonly DONE: 2 };
    readonly FileWriter: { readonly INIT: 0; readonly WRITING: 1; readonly DONE: 2 };
    requestFileSystem(type: number, size?: number): Promise<VelmoraFileSystem>;
    requestAllFileSystems(): Promise<VelmoraFileSystem[]>;
    /** A vlmfile URL, a file URL inside the sandbox, or an assets-library URL. */
    resolveLocalFileSystemURL(url: string): Promise<VelmoraEntry>;
    requestAllPaths(): Promise<VelmoraFilePaths>;
    getFreeDiskSpace(): Promise<number>;
    /** An entry object for a JSON entry (no existence check). */
    entryFromJSON(json: VelmoraEntryJSON): VelmoraEntry;
}

declare module './velmora' {
    interface Velmora {
        readonly file: VelmoraFileModule;
        require(id: 'velmora/file'): VelmoraFileModule;
    }
}
