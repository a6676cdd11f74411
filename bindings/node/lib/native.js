'use strict';
// The two libraries the package calls, loaded once per thread on first use.

const path = require('node:path');
const { dllPath } = require('./location.js');

// loaded: the functions, once loaded; failure: why they cannot be, once tried.
const state = { explicit: undefined, loaded: undefined, failure: undefined };

/**
 * The files to load: this process's DLL, and the system's library of the
 * registration functions. Through this object, so that the package's own
 * tests can name the Linux libraries instead.
 */
const files = {
    locate() {
        return {
            dll: dllPath({
                platform: process.platform,
                arch: process.arch,
                packageDir: path.dirname(__dirname),
                explicit: state.explicit,
            }),
            // By name: a known DLL, always the system's copy.
            // https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order
            advapi32: 'advapi32.dll',
        };
    },
};

// Mervak {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}, as a GUID structure.
const MERVAK_GUID = {
    Data1: 0x5e2b7c91,
    Data2: 0x0d4f,
    Data3: 0x4a63,
    Data4: [0xb8, 0xe5, 0x17, 0xc9, 0xf2, 0xa0, 0x4d, 0x6b],
};

const OUT_OF_RANGE_LOG_TYPE = -1;

// Each thread (a worker too) loads its own: koffi's functions belong to the
// thread that declared them.
function load() {
    if (state.loaded === undefined) {
        if (state.failure !== undefined) {
            throw state.failure;
        }
        try {
            state.loaded = loadFrom(files.locate());
        } catch (error) {
            state.failure = error;
            throw error;
        }
    }
    return state.loaded;
}

function loadFrom(where) {
    const koffi = require('koffi');
    let dll;
    try {
        dll = koffi.load(where.dll);
    } catch (error) {
        throw new Error(`mervakloglib cannot load ${where.dll}: ${error.message}`);
    }
    // The JavaScript string's own UTF-16 code units, lone surrogates too,
    // ending in a NUL: koffi's str16.
    const writeW = dll.func('void TraceLoggerWriteW(const char16_t *message, int32_t logType)');
    const listener = registration(koffi, where.advapi32);
    // The DLL registers too, so that a session already running reaches its
    // registration before the first record is admitted: a log type outside
    // 0 to 4 registers and writes nothing.
    writeW('', OUT_OF_RANGE_LOG_TYPE);
    return { writeW, listener };
}

/**
 * The package's own registration of the provider, with no enable callback,
 * which only answers EventProviderEnabled; or null where it cannot be had,
 * so that every log type counts as enabled.
 * https://learn.microsoft.com/windows/win32/api/evntprov/nf-evntprov-eventregister
 * https://learn.microsoft.com/windows/win32/api/evntprov/nf-evntprov-eventproviderenabled
 */
function registration(koffi, advapi32Path) {
    let register, unregister, enabled;
    try {
        const advapi32 = koffi.load(advapi32Path);
        const guid = koffi.struct({
            Data1: 'uint32_t',
            Data2: 'uint16_t',
            Data3: 'uint16_t',
            Data4: koffi.array('uint8_t', 8),
        });
        register = advapi32.func('EventRegister', 'uint32_t',
            [koffi.pointer(guid), 'void *', 'void *', koffi.out(koffi.pointer('uint64_t'))]);
        unregister = advapi32.func('EventUnregister', 'uint32_t', ['uint64_t']);
        enabled = advapi32.func('EventProviderEnabled', 'uint8_t', ['uint64_t', 'uint8_t', 'uint64_t']);
    } catch {
        return null;
    }
    const handle = [0];
    if (register(MERVAK_GUID, null, null, handle) !== 0 || handle[0] == 0) {
        return null;
    }
    const registered = { handle: handle[0], enabled };
    // A worker's registration ends with the worker, the main thread's with the
    // process; a record written after that counts as enabled.
    process.once('exit', () => {
        registered.enabled = null;
        unregister(registered.handle);
    });
    return registered;
}

module.exports = { files, load, state };
