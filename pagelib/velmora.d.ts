// Type declarations for velmora.js, the page half of the Velmora bridge.

export type VelmoraSuccess = (...results: any[]) => void;
export type VelmoraFailure = (error: any) => void;

export interface VelmoraExecModule {
    exec(success: VelmoraSuccess | null, failure: VelmoraFailure | null,
         service: string, action: string, args?: any[]): void;
    nativeCallback(callbackId: string, status: number, message: any, keepCallback: 0 | 1, debug: 0): void;
    nativeEvalAndFetch(fn: () => void): string;
    nativeFetchMessages(): string;
    pendingCallbackCount(): number;
    readonly STATUS: VelmoraStatus;
}

export interface VelmoraStatus {
    readonly NO_RESULT: 0; readonly OK: 1; readonly CLASS_NOT_FOUND_EXCEPTION: 2;
    readonly ILLEGAL_ACCESS_EXCEPTION: 3; readonly INSTANTIATION_EXCEPTION: 4;
    readonly MALFORMED_URL_EXCEPTION: 5; readonly IO_EXCEPTION: 6; readonly INVALID_ACTION: 7;
    readonly JSON_EXCEPTION: 8; readonly ERROR: 9;
}

export interface Velmora {
    readonly version: string;
    readonly platformId: string;
    readonly STATUS: VelmoraStatus;
    define(id: string, factory: (require: (id: string) => any, exports: any, module: { id: string; exports: any }) => void): void;
    require(id: 'velmora/exec'): VelmoraExecModule;
    require(id: string): any;
    /** Callback form. ArrayBuffers and typed arrays in args are sent as bytes. */
    exec(success: VelmoraSuccess | null, failure: VelmoraFailure | null,
         service: string, action: string, args?: any[]): void;
    /** Promise form; a MultiPart result resolves to an array of its parts. */
    call<T = any>(service: string, action: string, args?: any[]): Promise<T>;
    fireDocumentEvent(type: string, data?: Record<string, unknown> | null, runNow?: boolean): void;
}

declare global {
    interface Window { velmora: Velmora; }
    const velmora: Velmora;
    interface DocumentEventMap {
        deviceready: Event; pause: Event; resume: Event; resign: Event; active: Event;
    }
}
