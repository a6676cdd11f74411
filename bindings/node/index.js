'use strict';
// Writes log messages as ETW TraceLogging events of the provider "Mervak",
// through the MervakLogLib.dll of this process's architecture.

const path = require('node:path');
const native = require('./lib/native.js');

/** The event's level; its one field is named after the type. */
const LogType = Object.freeze({
    Always: 0, // written while any session enables the provider
    Exception: 1,
    Critical: 2,
    Info: 3,
    Debug: 4,
});

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;

function logTypeValue(logType) {
    if (!Number.isInteger(logType)) {
        throw new TypeError(`logType must be a LogType or an integer, not ${typeof logType === 'number' ? logType : typeof logType}`);
    }
    if (logType < INT32_MIN || logType > INT32_MAX) {
        throw new RangeError(`logType must fit in 32 bits, not ${logType}`);
    }
    return logType;
}

/**
 * Writes message as one "Mervak" event at the level of logType, while a
 * session enables the provider at that level.
 *
 * message: a string, written as its UTF-16 code units, lone surrogates
 *   too, up to its first NUL; null or undefined, an empty message.
 * logType: a LogType, or any integer in 32 bits: the DLL writes nothing for
 *   one outside 0 to 4. Default LogType.Info.
 *
 * Throws TypeError for a message that is not a string or a logType that is
 * not an integer, RangeError for one beyond 32 bits, and an Error saying why
 * when this process cannot load the DLL (not Windows, not 64-bit, no DLL
 * there). Any thread, a worker's too, may call it.
 */
function write(message, logType = LogType.Info) {
    const value = logTypeValue(logType);
    if (message === null || message === undefined) {
        message = '';
    } else if (typeof message !== 'string') {
        throw new TypeError(`message must be a string, null or undefined, not ${typeof message}`);
    }
    native.load().writeW(message, value);
}

/**
 * Whether some trace session may receive an event of logType now, so that
 * a costly message need not be made when none will: the platform's quick
 * test, which may answer true for an event that a session later drops,
 * never false for one it wants.
 *
 * true for each log type from 0 to 4 where the package cannot ask the
 * platform; false for any other value, and where the DLL cannot be loaded.
 * Never throws. Any thread may call it.
 */
function isEnabled(logType) {
    if (!Number.isInteger(logType) || logType < 0 || logType > 4) {
        return false;
    }
    let loaded;
    try {
        loaded = native.load();
    } catch {
        return false;
    }
    const listener = loaded.listener;
    if (listener === null || listener.enabled === null) {
        return true;
    }
    // Keyword 0: every Mervak event carries keyword 0.
    return listener.enabled(listener.handle, logType, 0) !== 0;
}

/**
 * Names the DLL to load in place of the package's own, for a program that
 * deploys it elsewhere. Call it before the first write or isEnabled: throws
 * an Error once the DLL is loaded. A relative path is taken from the
 * current folder.
 */
function setDllPath(dllPath) {
    if (typeof dllPath !== 'string' || dllPath === '') {
        throw new TypeError('dllPath must be a non-empty string');
    }
    if (native.state.loaded !== undefined) {
        throw new Error('mervakloglib has already loaded its DLL: call setDllPath before the first write');
    }
    native.state.explicit = path.resolve(dllPath);
    native.state.failure = undefined;
}

module.exports = { LogType, isEnabled, setDllPath, write };
