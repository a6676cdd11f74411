'use strict';
// A pino transport, pino.transport({ target: 'mervakloglib/pino' }): writes
// each record as one "Mervak" event, from pino's worker thread.

const { Writable } = require('node:stream');
const { LogType, isEnabled, write } = require('./index.js');
const { logTypeOf } = require('./lib/levels.js');
const { libraryLoads, recordFailed } = require('./lib/report.js');

// pino's levels, by number, with the severity of each; a number between two
// counts as the one at or below it.
const LEVELS = [
    [60, 'critical'], // fatal
    [50, 'error'],
    [40, 'warning'],
    [30, 'information'],
    [20, 'debug'],
    [10, 'trace'],
];
// A level that pino's formatters wrote by its label.
const NUMBER_OF_LABEL = { fatal: 60, error: 50, warn: 40, info: 30, debug: 20, trace: 10 };

function severityOf(level) {
    const number = typeof level === 'string' ? NUMBER_OF_LABEL[level] : level;
    for (const [least, severity] of LEVELS) {
        if (number >= least) {
            return severity;
        }
    }
    return 'trace';
}

function errorStack(record) {
    return record.err !== null && typeof record.err === 'object' && typeof record.err.stack === 'string'
        ? record.err.stack
        : undefined;
}

/** The log type of a pino record (a line parsed), as every Mervak bridge maps it. */
function pinoLogType(record) {
    return logTypeOf(severityOf(record.level), errorStack(record) !== undefined);
}

/** The record's msg, then its err's stack; the stack alone when msg is the error's message. */
function textOf(record) {
    const message = typeof record.msg === 'string' ? record.msg : '';
    const stack = errorStack(record);
    if (stack === undefined) {
        return message;
    }
    return message === '' || message === record.err.message ? stack : `${message}\n${stack}`;
}

function writeLine(line) {
    // Parsing the record is this transport's formatting: not while no session listens.
    if (line === '' || !isEnabled(LogType.Always)) {
        return;
    }
    const record = JSON.parse(line);
    const logType = pinoLogType(record);
    if (isEnabled(logType)) {
        write(textOf(record), logType);
    }
}

/** The stream pino's worker writes its lines to. options: none yet. */
function mervakTransport() {
    let partial = '';
    return new Writable({
        decodeStrings: false,
        write(chunk, encoding, callback) {
            const lines = (partial + chunk.toString()).split('\n');
            partial = lines.pop();
            if (libraryLoads()) {
                for (const line of lines) {
                    try {
                        writeLine(line);
                    } catch (error) {
                        recordFailed(error);
                    }
                }
            }
            callback();
        },
    });
}

module.exports = mervakTransport;
module.exports.default = mervakTransport;
module.exports.pinoLogType = pinoLogType;
