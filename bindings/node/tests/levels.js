'use strict';
// The bridges' level table, tests/bridges/levels.tsv: the log type of each
// severity, with and without an exception, and each library's own levels.

const fs = require('node:fs');
const path = require('node:path');

const TABLE = path.join(__dirname, '..', '..', '..', 'tests', 'bridges', 'levels.tsv');
const LIBRARIES_HEADER = '# library\t';

function rows(secondTable) {
    const found = [];
    let inSecond = false;
    for (const line of fs.readFileSync(TABLE, 'utf8').split('\n')) {
        if (line.startsWith(LIBRARIES_HEADER)) {
            inSecond = true;
        } else if (line.trim() !== '' && !line.startsWith('#') && inSecond === secondTable) {
            found.push(line.split('\t'));
        }
    }
    return found;
}

/** [level name, with an exception, log type] for each of library's levels
 * and each case of its severity that the first table gives. */
function cases(library) {
    const bySeverity = new Map(rows(false).map(([severity, exception, logType]) =>
        [`${severity}/${exception === 'yes'}`, Number(logType)]));
    const levels = rows(true).filter(([name]) => name === library);
    if (levels.length === 0) {
        throw new Error(`the level table has no rows for ${library}`);
    }
    const found = [];
    for (const [, level, severity] of levels) {
        for (const exception of [false, true]) {
            const logType = bySeverity.get(`${severity}/${exception}`);
            if (logType !== undefined) {
                found.push([level, exception, logType]);
            }
        }
    }
    return found;
}

/** An error whose stack the tests can expect to the letter. */
function failure(message) {
    const error = new Error(message);
    error.stack = `Error: ${message}\n    at the test`;
    return error;
}

module.exports = { cases, failure };
