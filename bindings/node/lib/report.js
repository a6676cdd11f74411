'use strict';
// A transport whose DLL does not load says why once, for its first record,
// and then drops every record without a word.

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
            process.emitWarning(`${error.message}: its records are not written`, { code: 'MERVAKLOGLIB_UNAVAILABLE' });
        }
        return false;
    }
}

/** A failure of one record, which a transport must not throw into the program. */
function recordFailed(error) {
    process.emitWarning(`mervakloglib could not write a record: ${error && error.stack ? error.stack : error}`,
        { code: 'MERVAKLOGLIB_RECORD_FAILED' });
}

module.exports = { libraryLoads, recordFailed };
