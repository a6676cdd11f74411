'use strict';
// Each sample of docs/node.md, run as its own program as the page shows it,
// checked event by event.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { spawnSync } = require('node:child_process');

const SAMPLES = path.join(__dirname, '..', '..', '..', 'samples', 'node');

function received(sample) {
    const events = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mervak-node-sample-')), 'events.json');
    const result = spawnSync(process.execPath, [path.join(__dirname, 'run_sample.js'), path.join(SAMPLES, sample), events],
        { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    const shown = JSON.parse(fs.readFileSync(events, 'utf8'));
    fs.rmSync(path.dirname(events), { recursive: true });
    return shown;
}

// A stack's first line, and that a stack follows it.
function stackOf(text, firstLine) {
    const [head, ...frames] = text.split('\n');
    assert.equal(head, firstLine);
    assert.ok(frames.length > 0 && frames.every((frame) => frame.startsWith('    at ')), text);
}

test('hello.js', () => {
    assert.deepEqual(received('hello.js'), [
        [3, 'Info', 'Hello from Node.js'],
        [2, 'Critical', 'disk almost full'],
        [4, 'Debug', 'lone surrogates pass: \ufffd'],
        [0, 'Always', ''],
    ]);
});

test('hello.mjs', () => {
    assert.deepEqual(received('hello.mjs'), [[3, 'Info', 'Hello from an ES module']]);
});

test('guard.js', () => {
    assert.deepEqual(received('guard.js'), [[4, 'Debug', 'jobs: 1 waiting, 2 running']]);
});

test('winston.js', () => {
    const events = received('winston.js');
    assert.deepEqual(events.slice(0, 3), [
        [3, 'Info', 'info: service started'],
        [4, 'Debug', 'debug: cache warmed'],
        [3, 'Info', 'warn: disk almost full'],
    ]);
    assert.equal(events.length, 4);
    assert.deepEqual(events[3].slice(0, 2), [1, 'Exception']);
    const [text, stack] = [events[3][2].split('\n')[0], events[3][2].split('\n').slice(1).join('\n')];
    assert.equal(text, 'error: no settings, using the defaults');
    stackOf(stack, 'Error: no settings, using the defaults');
});

test('pino.js', () => {
    const events = received('pino.js');
    assert.deepEqual(events.slice(0, 3), [
        [3, 'Info', 'service started'],
        [4, 'Debug', 'cache warmed'],
        [2, 'Critical', 'out of disk'],
    ]);
    assert.equal(events.length, 4);
    assert.deepEqual(events[3].slice(0, 2), [1, 'Exception']);
    const [text, ...stack] = events[3][2].split('\n');
    assert.equal(text, 'using the defaults');
    stackOf(stack.join('\n'), 'Error: no settings');
});
