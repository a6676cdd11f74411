'use strict';
// The winston transport: each row of the level table, syslog and custom
// levels, an error's stack, and nothing formatted while no session listens.

const assert = require('node:assert/strict');
const { once } = require('node:events');
const { test } = require('node:test');
const winston = require('winston');
const { MervakTransport, winstonLogType } = require('../winston.js');
const { cases, failure } = require('./levels.js');
const { Session, shown } = require('./standin.js');

const { format } = winston;
const plain = format.combine(format.errors({ stack: true }), format.printf((info) => `${info.level}: ${info.message}`));

/** What a session at sessionLevel received while body logged through a new logger. */
async function received(sessionLevel, body, { transport = {}, logger = {} } = {}) {
    const mervak = new MervakTransport(transport);
    const log = winston.createLogger({ level: 'silly', format: plain, ...logger, transports: [mervak] });
    const session = new Session({ level: sessionLevel });
    try {
        body(log);
        log.end();
        await once(mervak, 'finish');
        return session.take();
    } finally {
        session.stop();
    }
}

test('each npm level of the level table, without and with an error', async () => {
    const rows = cases('winston');
    const events = await received(0, (log) => {
        for (const [level, exception] of rows) {
            if (exception) log.log(level, 'failed:', failure(`${level} error`));
            else log.log(level, `${level} record`);
        }
    });
    assert.deepEqual(events.map((e) => e.level), rows.map(([, , logType]) => logType));
    assert.deepEqual(events.map((e) => e.text), rows.map(([level, exception]) =>
        exception ? `${level}: failed: ${level} error\nError: ${level} error\n    at the test` : `${level}: ${level} record`));
});

// Another level system's levels, each as the npm level at or below it.
const OTHER_LEVELS = [
    ['syslog', winston.config.syslog.levels, [
        ['emerg', 2], ['alert', 2], ['crit', 2], ['error', 2], ['warning', 3], ['notice', 3], ['info', 3], ['debug', 4]]],
    ['custom', { fatal: 0, error: 1, audit: 2, info: 3, trace: 4 }, [
        ['fatal', 2], ['error', 2], ['audit', 3], ['info', 3], ['trace', 4]]],
];
for (const [name, levels, expected] of OTHER_LEVELS) {
    test(`${name} levels count as the nearest npm level at or below them`, async () => {
        const events = await received(0, (log) => {
            for (const [level] of expected) log.log(level, 'x');
        }, { logger: { levels, level: Object.keys(levels).at(-1) } });
        assert.deepEqual(events.map((e) => e.level), expected.map(([, logType]) => logType));
    });
}

test('winstonLogType: by the level before formats coloured it, and Exception with a stack at warning or above', () => {
    const LEVEL = Symbol.for('level');
    assert.equal(winstonLogType({ level: '\u001b[31merror\u001b[39m', [LEVEL]: 'error' }), 2);
    assert.equal(winstonLogType({ level: 'warn', stack: 'Error: x' }), 1);
    assert.equal(winstonLogType({ level: 'info', stack: 'Error: x' }), 3);
    assert.equal(winstonLogType({ level: 'unheard of' }), 4);
});

test('an error is written with its stack, once, whether or not the format shows it', async () => {
    const withStack = format.combine(format.errors({ stack: true }),
        format.printf((info) => `${info.level}: ${info.message}\n${info.stack}`));
    const error = failure('disk gone');
    const [shownByFormat] = await received(0, (log) => log.error(error), { logger: { format: withStack } });
    assert.deepEqual(shown([shownByFormat]), [[1, 'Exception', 'error: disk gone\nError: disk gone\n    at the test']]);
    const [added] = await received(0, (log) => log.error(error));
    assert.deepEqual(shown([added]), [[1, 'Exception', 'error: disk gone\nError: disk gone\n    at the test']]);
});

test('the text is the finalising format\'s: JSON by default', async () => {
    const events = await received(0, (log) => log.info('hello', { order: 42 }), { logger: { format: format.json() } });
    assert.deepEqual(shown(events), [[3, 'Info', '{"level":"info","message":"hello","order":42}']]);
});

test('a logType function of the program\'s own', async () => {
    const events = await received(0, (log) => log.debug('always'), { transport: { logType: () => 0 } });
    assert.deepEqual(shown(events), [[0, 'Always', 'debug: always']]);
});

test('the transport\'s own format runs only for records that a session enables', async () => {
    const formatted = [];
    const counting = format((info) => {
        formatted.push(info.message);
        return info;
    });
    const options = { transport: { format: format.combine(counting(), plain) } };
    const log = (logger) => {
        logger.error('an error');
        logger.info('some information');
        logger.debug('a detail');
    };
    const mervak = new MervakTransport(options.transport);
    const logger = winston.createLogger({ level: 'silly', transports: [mervak] });
    log(logger); // no session at all
    logger.end();
    await once(mervak, 'finish');
    assert.deepEqual(formatted, []);
    const events = await received(2, log, options);
    assert.deepEqual(formatted, ['an error']);
    assert.deepEqual(shown(events), [[2, 'Critical', 'error: an error']]);
});

test('the transport\'s level filters as winston\'s own do', async () => {
    const events = await received(0, (log) => {
        log.info('kept');
        log.debug('dropped');
    }, { transport: { level: 'info' } });
    assert.deepEqual(shown(events), [[3, 'Info', 'info: kept']]);
});

test('records written while the transport is corked are asked one by one too', async () => {
    const formatted = [];
    const counting = format((info) => {
        formatted.push(info.message);
        return info;
    });
    const events = await received(3, (log) => {
        const [mervak] = log.transports;
        mervak.cork();
        log.info('first');
        log.debug('not enabled');
        log.warn('second');
        process.nextTick(() => mervak.uncork());
    }, { transport: { format: format.combine(counting(), plain) } });
    assert.deepEqual(formatted, ['first', 'second']);
    assert.deepEqual(shown(events), [[3, 'Info', 'info: first'], [3, 'Info', 'warn: second']]);
});

// A record the transport cannot make: reported as a warning and dropped;
// nothing is thrown, and the next record is written.
const FAILURES = [
    ['a logType function that throws', { logType: (info) => { if (info.message === 'dropped') throw new Error('no type'); return 3; } }],
    ['a transport format that throws', { format: format.combine(format((info) => {
        if (info.message === 'dropped') throw new Error('no type');
        return info;
    })(), plain) }],
];
for (const [what, transport] of FAILURES) {
    test(`${what}: the record is reported as a warning and dropped, nothing is thrown`, async () => {
        const warnings = [];
        const onWarning = (warning) => warnings.push([warning.code, warning.message.split('\n')[0]]);
        process.on('warning', onWarning);
        try {
            const events = await received(0, (log) => {
                log.info('dropped');
                log.info('kept');
            }, { transport });
            await new Promise((resolve) => setImmediate(resolve));
            assert.deepEqual(shown(events), [[3, 'Info', 'info: kept']]);
            assert.deepEqual(warnings, [['MERVAKLOGLIB_RECORD_FAILED', 'mervakloglib could not write a record: Error: no type']]);
        } finally {
            process.off('warning', onWarning);
        }
    });
}
