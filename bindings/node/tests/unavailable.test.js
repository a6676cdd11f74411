'use strict';
// Where the DLL cannot load (here: off Windows, with the packaged loader and
// no hook): write throws a clear error each time, isEnabled is false, and
// each transport reports why once, through process.emitWarning, and then
// drops its records; the program goes on.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawnSync } = require('node:child_process');

const PACKAGE = JSON.stringify(require.resolve('..'));
const WHY = 'mervakloglib runs only on 64-bit Windows (x64 and ARM64), and this process runs on linux';

function run(script) {
    const env = { ...process.env };
    delete env.NODE_OPTIONS; // the packaged loader, not the tests' hook
    const result = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env });
    return { status: result.status, stdout: result.stdout.trim(), warnings: result.stderr.match(/Warning: .*/g) ?? [] };
}

test('write throws why, each time; isEnabled is false', () => {
    const result = run(`
        const mervak = require(${PACKAGE});
        for (let i = 0; i < 2; i++) {
            try { mervak.write('x'); } catch (error) { console.log(error.constructor.name + ': ' + error.message); }
        }
        console.log(mervak.isEnabled(mervak.LogType.Always));`);
    assert.deepEqual(result, { status: 0, stdout: `Error: ${WHY}\nError: ${WHY}\nfalse`, warnings: [] });
});

const TRANSPORTS = [
    ['winston', `
        const winston = require('winston');
        const { MervakTransport } = require(${JSON.stringify(require.resolve('../winston.js'))});
        const logger = winston.createLogger({ transports: [new MervakTransport()] });
        logger.error('one'); logger.warn('two'); logger.info('three');
        logger.end();
        logger.on('finish', () => console.log('went on'));`],
    ['pino', `
        const pino = require('pino');
        const transport = pino.transport({ target: ${JSON.stringify(require.resolve('../pino.js'))} });
        const logger = pino(transport);
        logger.error('one'); logger.warn('two'); logger.info('three');
        transport.end();
        transport.on('finish', () => console.log('went on'));`],
];
for (const [name, script] of TRANSPORTS) {
    test(`the ${name} transport reports once, then drops its records, and the program goes on`, () => {
        assert.deepEqual(run(script), {
            status: 0,
            stdout: 'went on',
            warnings: [`Warning: ${WHY}: its records are not written`],
        });
    });
}
