'use strict';
// A transport whose DLL does not load says why once, for its first record,
// and then drops every record without a word.

const fs = require('node:fs');
const { isMainThread } = require('node:worker_threads');
const native = require('./native.js');

let reported = false;

/** Whether the DLL is loaded; false, after one warning for the thread, if it cannot be. */
function libraryLoads() {
    if (native.state.loaded !== undefined) {
        return true;
    }
    try {
        native.load();
        return true;
    } catch (error) {
        if (!reported) {
            reported = true;
            warn(`${error.message}: its records are not written`, 'MERVAKLOGLIB_UNAVAILABLE');
        }
        return false;
    }
}

/** A failure of one record, which a transport must not throw into the program. */
function recordFailed(error) {
    warn(`mervakloglib could not write a record: ${error && error.stack ? error.stack : error}`,
        'MERVAKLOGLIB_RECORD_FAILED');
}

// On the main thread, process.emitWarning. A worker's process.stderr is
// piped to the main thread's and read by its event loop, so what a worker
// (pino's transport runs in one) writes there is lost when the program ends
// first, as a short one on a single core always does
// (https://nodejs.org/api/worker_threads.html#workerstderr): a worker
// writes the warning to the process's standard error at once, as Node
// prints one, unless warnings are off.
function warn(message, code) {
    if (isMainThread) {
        process.emitWarning(message, { code });
    } else if (!warningsOff()) {
        fs.writeSync(2, `(node:${process.pid}) [${code}] Warning: ${message}\n`);
    }
}

// https://nodejs.org/api/cli.html#--no-warnings, https://nodejs.org/api/cli.html#node_no_warnings1
function warningsOff() {
    const options = [...process.execArgv, ...(process.env.NODE_OPTIONS ?? '').split(/\s+/)];
    return options.includes('--no-warnings') || process.env.NODE_NO_WARNINGS === '1';
}

module.exports = { libraryLoads, recordFailed };
