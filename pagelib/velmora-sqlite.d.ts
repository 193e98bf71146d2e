// Type declarations for velmora-sqlite.js (SQL databases over the "SQLitePlugin" service;
// include after velmora.js).

/** One SQL statement: its text, [text, params] or {sql, params}. */
export type VelmoraSqlStatement = string | [string, any[]?] | { sql: string; params?: any[] };

/** The result of one statement: insertId only when rows were written and a row id is known. */
export interface VelmoraSqlResult {
    rows: Array<Record<string, any>>;
    rowsAffected: number;
    insertId?: number;
}

/** Engine errors keep the engine's code (0 unknown, 4 quota, 5 syntax, 6 constraint); request
 *  faults (database not open, name missing, ...) have code 0. */
export interface VelmoraSQLError extends Error {
    readonly name: 'SQLError';
    code: number;
    /** In a failed transaction: the index of the first statement that failed. */
    statementIndex?: number;
}

export type VelmoraSqlBatchEntry =
    | { type: 'success'; result: VelmoraSqlResult }
    | { type: 'error'; error: { code: number; message: string } | string; result: { code: number; message: string } | string };

export type VelmoraSqlLocation = 'docs' | 'libs' | 'nosync';

export interface VelmoraDatabase {
    readonly name: string;
    readonly location: VelmoraSqlLocation;
    /** One statement; rejects with a VelmoraSQLError. */
    executeSql(sql: string, params?: any[]): Promise<VelmoraSqlResult>;
    /** Statements in order in one exchange; a failing one does not stop the rest. */
    sqlBatch(statements: VelmoraSqlStatement[]): Promise<VelmoraSqlBatchEntry[]>;
    /** BEGIN, the statements, COMMIT in one exchange; the first error rolls it back and the
     *  promise rejects. Durable when it resolves. Calls on one database run in call order. */
    transaction(statements: VelmoraSqlStatement[]): Promise<VelmoraSqlResult[]>;
    close(): Promise<string>;
}

export interface VelmoraSqlite {
    open(name: string, options?: { location?: VelmoraSqlLocation }): Promise<VelmoraDatabase>;
    deleteDatabase(name: string, options?: { location?: VelmoraSqlLocation }): Promise<string>;
    readonly SQLError: {
        readonly UNKNOWN_ERR: 0; readonly QUOTA_ERR: 4; readonly SYNTAX_ERR: 5; readonly CONSTRAINT_ERR: 6;
        prototype: VelmoraSQLError;
    };
}

declare module './velmora' {
    interface Velmora {
        /** SQL databases in the application's sandbox. */
        readonly sqlite: VelmoraSqlite;
        require(id: 'velmora/sqlite'): VelmoraSqlite;
    }
}
