'use strict';
// write() and isEnabled() against what a stand-in session receives.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawnSync } = require('node:child_process');
const mervak = require('../index.js');
const { FIELD_NAMES, Session, failNextRegister, shown } = require('./standin.js');

const { LogType, isEnabled, write } = mervak;
const LOG_TYPES = [0, 1, 2, 3, 4];

function received(level, body) {
    const session = new Session({ level });
    try {
        body();
        return session.take();
    } finally {
        session.stop();
    }
}

test('LogType holds the five log types', () => {
    assert.deepEqual(LogType, { Always: 0, Exception: 1, Critical: 2, Info: 3, Debug: 4 });
    assert.ok(Object.isFrozen(LogType));
});

test('no session: isEnabled is false for every log type', () => {
    assert.deepEqual(LOG_TYPES.map(isEnabled), [false, false, false, false, false]);
});

// Each session level: the log types written, and isEnabled agrees with each.
const SESSION_LEVELS = [
    [0, [0, 1, 2, 3, 4]],
    [1, [0, 1]],
    [2, [0, 1, 2]],
    [3, [0, 1, 2, 3]],
    [4, [0, 1, 2, 3, 4]],
    [5, [0, 1, 2, 3, 4]],
    [255, [0, 1, 2, 3, 4]],
];
for (const [level, written] of SESSION_LEVELS) {
    test(`a session at level ${level} receives log types ${written.join(', ')}, and isEnabled says so`, () => {
        let enabled;
        const events = received(level, () => {
            enabled = LOG_TYPES.map(isEnabled);
            for (const logType of LOG_TYPES) write(`message ${logType}`, logType);
        });
        assert.deepEqual(shown(events), written.map((t) => [t, FIELD_NAMES[t], `message ${t}`]));
        assert.deepEqual(enabled, LOG_TYPES.map((t) => written.includes(t)));
    });
}

test('the default log type is Info', () => {
    assert.deepEqual(shown(received(0, () => write('started'))), [[3, 'Info', 'started']]);
});

test('two sessions at different levels: the union; stopping one leaves the other', () => {
    const debug = new Session({ level: 4 });
    const critical = new Session({ level: 2 });
    try {
        assert.equal(isEnabled(LogType.Debug), true);
        debug.stop();
        assert.deepEqual(LOG_TYPES.map(isEnabled), [true, true, true, false, false]);
        write('info', LogType.Info);
        write('critical', LogType.Critical);
        assert.deepEqual(shown(critical.take()), [[2, 'Critical', 'critical']]);
    } finally {
        critical.stop();
    }
    assert.equal(isEnabled(LogType.Always), false);
});

// The UTF-16 code units of each string reach the event unchanged, up to the first NUL.
const TEXTS = [
    ['ASCII', 'plain text', 'plain text'],
    ['non-BMP', 'caf\u00e9 \u{1F600}', 'caf\u00e9 \u{1F600}'],
    ['a lone high surrogate', 'a\ud800b', 'a\ufffdb'],
    ['a lone low surrogate at the end', 'z\udc00', 'z\ufffd'],
    ['an empty string', '', ''],
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['an embedded NUL', 'before\0after', 'before'],
];
for (const [what, message, text] of TEXTS) {
    test(`a message of ${what} is written as its code units`, () => {
        const [event, ...more] = received(0, () => write(message, LogType.Info));
        assert.deepEqual(more, []);
        assert.equal(event.inType, 1);
        assert.equal(event.text, text);
        const units = (message ?? '').split('\0')[0];
        assert.deepEqual(event.payload, Buffer.concat([Buffer.from(units, 'utf16le'), Buffer.alloc(2)]));
        // Buffer's utf16le keeps lone surrogates: compare with the units themselves.
        for (let i = 0; i < units.length; i++) assert.equal(event.payload.readUInt16LE(2 * i), units.charCodeAt(i));
    });
}

test('a 32,000-unit message is written whole', () => {
    const long = 'x'.repeat(32000);
    assert.equal(received(0, () => write(long, 0))[0].text, long);
});

const REFUSED = [
    ['a number message', () => write(42), TypeError],
    ['a Buffer message', () => write(Buffer.from('x')), TypeError],
    ['an object message', () => write({ toString: () => 'x' }), TypeError],
    ['a string log type', () => write('x', '3'), TypeError],
    ['a fractional log type', () => write('x', 1.5), TypeError],
    ['a boolean log type', () => write('x', true), TypeError],
    ['NaN', () => write('x', NaN), TypeError],
    ['a BigInt log type', () => write('x', 3n), TypeError],
    ['a log type of 2**31', () => write('x', 2 ** 31), RangeError],
    ['a log type below -(2**31)', () => write('x', -(2 ** 31) - 1), RangeError],
];
for (const [what, call, error] of REFUSED) {
    test(`write refuses ${what} with ${error.name}, and writes nothing`, () => {
        assert.deepEqual(received(0, () => assert.throws(call, error)), []);
    });
}

test('a log type outside 0 to 4 is passed on, and the DLL writes nothing', () => {
    assert.deepEqual(received(0, () => {
        for (const logType of [5, 7, -1, 2 ** 31 - 1, -(2 ** 31)]) write('ignored', logType);
    }), []);
});

test('isEnabled is false for any value that is not a log type', () => {
    const session = new Session({ level: 0 });
    try {
        for (const value of [5, -1, 255, 1.5, '3', 3n, null, undefined, NaN, true]) {
            assert.equal(isEnabled(value), false, String(value));
        }
        assert.equal(isEnabled(LogType.Debug), true);
    } finally {
        session.stop();
    }
});

test('a session that starts later turns writing on, and stopping it turns it off', () => {
    assert.equal(isEnabled(LogType.Info), false);
    const session = new Session({ level: 3 });
    assert.equal(isEnabled(LogType.Info), true);
    write('while listening', LogType.Info);
    assert.deepEqual(shown(session.take()), [[3, 'Info', 'while listening']]);
    session.stop();
    assert.equal(isEnabled(LogType.Info), false);
});

// In processes of their own: the package's first use happens there.
function run(script) {
    const result = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: process.env });
    assert.equal(result.status, 0, result.stderr);
    return result.stdout.trim();
}

test('a session already running before the first record receives it', () => {
    assert.equal(run(`
        const { Session, shown } = require(${JSON.stringify(require.resolve('./standin.js'))});
        const session = new Session({ level: 3 });
        require(${JSON.stringify(require.resolve('../index.js'))}).write('first record', 3);
        console.log(JSON.stringify(shown(session.take())));`), '[[3,"Info","first record"]]');
});

test('a listener that cannot register fails open: every log type counts as enabled, and the DLL still filters', () => {
    assert.equal(run(`
        const { Session, failNextRegister, shown } = require(${JSON.stringify(require.resolve('./standin.js'))});
        const { isEnabled, write } = require(${JSON.stringify(require.resolve('../index.js'))});
        failNextRegister(5); // ERROR_ACCESS_DENIED, for the package's own registration alone
        const unregistered = [0, 1, 2, 3, 4].map(isEnabled);
        const session = new Session({ level: 2 });
        for (const t of [0, 1, 2, 3, 4]) write('record ' + t, t);
        console.log(JSON.stringify([unregistered, shown(session.take())]));`),
    JSON.stringify([[true, true, true, true, true], [[0, 'Always', 'record 0'], [1, 'Exception', 'record 1'], [2, 'Critical', 'record 2']]]));
});
