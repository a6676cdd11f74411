'use strict';
// Runs a sample of docs/node.md as its own program, against the Linux
// library (the hook is preloaded), with a stand-in session open at level 0,
// and writes what the session received as JSON: [[level, field, text], ...].
//   node --require hook.js run_sample.js SAMPLE EVENTS_FILE
// Taken at the process's exit, after pino's worker has flushed.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Session, shown } = require('./standin.js');

const [sample, eventsFile] = process.argv.slice(2);
const session = new Session({ level: 0 });
const take = () => fs.writeFileSync(eventsFile, JSON.stringify(shown(session.take())));
if (sample.endsWith('.mjs')) {
    // import finds packages in node_modules alone: a folder of the sample's own.
    const project = fs.mkdtempSync(path.join(os.tmpdir(), 'mervak-node-esm-'));
    fs.mkdirSync(path.join(project, 'node_modules'));
    fs.symlinkSync(path.join(__dirname, '..'), path.join(project, 'node_modules', 'mervakloglib'));
    fs.copyFileSync(sample, path.join(project, path.basename(sample)));
    process.once('exit', () => fs.rmSync(project, { recursive: true }));
    import(path.join(project, path.basename(sample))).then(() => process.once('exit', take));
} else {
    require(path.resolve(sample));
    process.once('exit', take);
}
