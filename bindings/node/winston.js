'use strict';
// A winston transport that writes each record as one "Mervak" event.

const { Transport } = require('winston');
const { isEnabled, write } = require('./index.js');
const { logTypeOf } = require('./lib/levels.js');
const { libraryLoads, recordFailed } = require('./lib/report.js');

// winston's own keys on a record: its level before any format coloured
// info.level, and the text its finalising format made.
const LEVEL = Symbol.for('level');
const MESSAGE = Symbol.for('message');

// The severity of each npm level, and of each syslog level by the npm level
// at or below it.
const SEVERITY_OF_LEVEL = {
    error: 'error',
    warn: 'warning',
    info: 'information',
    http: 'information',
    verbose: 'debug',
    debug: 'debug',
    silly: 'trace',
    emerg: 'error',
    alert: 'error',
    crit: 'error',
    warning: 'warning',
    notice: 'information',
};

// By logger's levels: the severity of each of its levels, a custom one
// taking that of the nearest named level at or below it (a greater number).
const severitiesOfLevels = new WeakMap();

function severityOf(level, levels) {
    if (Object.hasOwn(SEVERITY_OF_LEVEL, level)) {
        return SEVERITY_OF_LEVEL[level];
    }
    if (levels === undefined || levels === null) {
        return 'trace';
    }
    let severities = severitiesOfLevels.get(levels);
    if (severities === undefined) {
        severities = new Map();
        severitiesOfLevels.set(levels, severities);
    }
    let severity = severities.get(level);
    if (severity === undefined) {
        let nearest;
        for (const [name, priority] of Object.entries(levels)) {
            if (Object.hasOwn(SEVERITY_OF_LEVEL, name) && priority >= levels[level] &&
                (nearest === undefined || priority < levels[nearest])) {
                nearest = name;
            }
        }
        severity = nearest === undefined ? 'trace' : SEVERITY_OF_LEVEL[nearest];
        severities.set(level, severity);
    }
    return severity;
}

// The stack of an error on the record: format.errors({ stack: true }) puts it there.
function stackOf(info) {
    return typeof info.stack === 'string' ? info.stack : undefined;
}

/**
 * The log type of a winston record, as every Mervak bridge maps it: by its
 * level's severity, and Exception at warning or above with an error's stack.
 * levels: the logger's levels, for a custom level.
 */
function winstonLogType(info, levels) {
    const level = info[LEVEL] ?? info.level;
    return logTypeOf(severityOf(level, levels), stackOf(info) !== undefined);
}

class MervakTransport extends Transport {
    /**
     * options: winston's transport options (level, format, silent,
     * handleExceptions, handleRejections), and logType, a function of a
     * record that returns its log type in place of winstonLogType's.
     */
    constructor(options = {}) {
        super(options);
        this.logType = options.logType ?? ((info) => winstonLogType(info, this.levels));
    }

    // Asked before the transport's own format runs, and before any text is made.
    _write(info, encoding, callback) {
        if (!libraryLoads()) {
            return callback(null);
        }
        let enabled;
        try {
            enabled = isEnabled(this.logType(info));
        } catch (error) {
            recordFailed(error);
            return callback(null);
        }
        if (!enabled) {
            return callback(null);
        }
        try {
            return super._write(info, encoding, callback);
        } catch (error) {
            // The transport's own format threw; winston's base has called back already.
            recordFailed(error);
        }
    }

    _writev(chunks, callback) {
        return super._writev(chunks.filter((chunk) => this._wanted(chunk.chunk)), callback);
    }

    _wanted(info) {
        try {
            return libraryLoads() && isEnabled(this.logType(info));
        } catch (error) {
            recordFailed(error);
            return false;
        }
    }

    /** The event holds the record's text (its format's), then its error's stack unless the text has it. */
    log(info, callback) {
        try {
            const text = typeof info[MESSAGE] === 'string' ? info[MESSAGE] : String(info.message ?? '');
            const stack = stackOf(info);
            write(stack === undefined || text.includes(stack) ? text : `${text}\n${stack}`, this.logType(info));
            setImmediate(() => this.emit('logged', info));
        } catch (error) {
            recordFailed(error);
        }
        callback();
    }
}

module.exports = { MervakTransport, winstonLogType };
