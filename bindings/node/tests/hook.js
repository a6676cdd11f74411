'use strict';
// Test-only hook, loaded before anything else (node --require): the package
// loads the Linux library and the stand-in's registration functions that the
// test command names, in place of a DLL and the system's. Preloaded, it
// reaches pino's worker threads too. Nothing the package ships reads these
// variables.

const native = require('../lib/native.js');

native.files.locate = () => ({
    dll: process.env.MERVAK_TEST_LIBRARY,
    advapi32: process.env.MERVAK_TEST_ADVAPI32,
});
