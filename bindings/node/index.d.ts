/** The event's level; its one field is named after the type. */
export declare const LogType: {
    /** Written while any session enables the provider. */
    readonly Always: 0;
    readonly Exception: 1;
    readonly Critical: 2;
    readonly Info: 3;
    readonly Debug: 4;
};
export type LogType = (typeof LogType)[keyof typeof LogType];

/**
 * Writes message as one "Mervak" event at the level of logType, while a
 * session enables the provider at that level: a string as its UTF-16 code
 * units, lone surrogates too, up to its first NUL; null or undefined, an
 * empty message. logType: any integer in 32 bits (the DLL writes nothing
 * outside 0 to 4), default LogType.Info. Throws TypeError, RangeError, or an
 * Error saying why the DLL cannot be loaded.
 */
export declare function write(message: string | null | undefined, logType?: LogType | number): void;

/**
 * Whether some session may receive an event of logType now. true for 0 to 4
 * where the platform cannot be asked; false for another value, and where the
 * DLL cannot be loaded. Never throws.
 */
export declare function isEnabled(logType: LogType | number): boolean;

/** Names the DLL to load in place of the package's own; before the first write. */
export declare function setDllPath(dllPath: string): void;
