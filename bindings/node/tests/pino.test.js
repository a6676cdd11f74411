'use strict';
// The pino transport, from pino's worker thread: each row of the level
// table, other level numbers, an err's stack; and a worker's own registration.

const assert = require('node:assert/strict');
const { once } = require('node:events');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const pino = require('pino');
const { pinoLogType } = require('../pino.js');
const { cases, failure } = require('./levels.js');
const { Session, providerEnabled, shown } = require('./standin.js');

/** What a session at sessionLevel received while body logged through pino's worker. */
async function received(sessionLevel, body, options = {}) {
    const session = new Session({ level: sessionLevel });
    try {
        const transport = pino.transport({ target: require.resolve('../pino.js') });
        const logger = pino({ level: 'trace', ...options }, transport);
        body(logger);
        transport.end();
        await once(transport, 'finish');
        return session.take();
    } finally {
        session.stop();
    }
}

test('each pino level of the level table, without and with an err', async () => {
    const rows = cases('pino');
    const events = await received(0, (logger) => {
        for (const [level, exception] of rows) {
            if (exception) logger[level](failure(`${level} error`), `${level} failed`);
            else logger[level](`${level} record`);
        }
    });
    assert.deepEqual(events.map((e) => e.level), rows.map(([, , logType]) => logType));
    assert.deepEqual(events.map((e) => e.text), rows.map(([level, exception]) =>
        exception ? `${level} failed\nError: ${level} error\n    at the test` : `${level} record`));
});

test('a level of another number counts as the nearest standard one at or below it', async () => {
    const customLevels = { verbose: 5, notice: 35, alarm: 55, emergency: 70 };
    const events = await received(0, (logger) => {
        for (const level of Object.keys(customLevels)) logger[level](level);
    }, { customLevels, level: 'verbose' });
    assert.deepEqual(shown(events), [[4, 'Debug', 'verbose'], [3, 'Info', 'notice'], [2, 'Critical', 'alarm'],
        [2, 'Critical', 'emergency']]);
});

test('an err alone is written as its stack; a label written by a formatter maps as its number', async () => {
    const events = await received(0, (logger) => logger.error(failure('disk gone')), {
        formatters: { level: (label) => ({ level: label }) },
    });
    assert.deepEqual(shown(events), [[1, 'Exception', 'Error: disk gone\n    at the test']]);
    assert.equal(pinoLogType({ level: 'warn' }), 3);
    assert.equal(pinoLogType({ level: 40, err: { stack: 'Error: x' } }), 1);
    assert.equal(pinoLogType({ level: 30, err: { stack: 'Error: x' } }), 3);
});

test('the session\'s level, asked in the worker before a record is parsed: only what it enables is written', async () => {
    const events = await received(2, (logger) => {
        logger.fatal('fatal');
        logger.info('info');
        logger.debug('debug');
    });
    assert.deepEqual(shown(events), [[2, 'Critical', 'fatal']]);
});

test('a worker that loads the package has its own registration, ended when the worker exits', async () => {
    const session = new Session({ level: 0 });
    try {
        const worker = new Worker(`
            const { parentPort } = require('node:worker_threads');
            const mervak = require(${JSON.stringify(require.resolve('../index.js'))});
            mervak.isEnabled(0);
            const native = require(${JSON.stringify(require.resolve('../lib/native.js'))});
            parentPort.postMessage(native.state.loaded.listener.handle);
            parentPort.once('message', () => parentPort.close());`, { eval: true });
        const [handle] = await once(worker, 'message');
        const main = require('../lib/native.js');
        require('../index.js').isEnabled(0);
        assert.notEqual(handle, main.state.loaded.listener.handle);
        assert.equal(providerEnabled(handle, 0), true);
        worker.postMessage('exit');
        await once(worker, 'exit');
        assert.equal(providerEnabled(handle, 0), false);
        assert.equal(providerEnabled(main.state.loaded.listener.handle, 0), true);
    } finally {
        session.stop();
    }
});
