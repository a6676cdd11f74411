'use strict';
// Which DLL a process loads: by process.arch, out of Electron's app.asar,
// or the one the program names.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { dllPath, unpackedPath } = require('../lib/location.js');
const mervak = require('../index.js');

const ASAR_PATHS = [
    ['C:\\App\\resources\\app.asar\\node_modules\\mervakloglib', 'C:\\App\\resources\\app.asar.unpacked\\node_modules\\mervakloglib'],
    ['C:\\App\\resources\\app.asar', 'C:\\App\\resources\\app.asar.unpacked'],
    ['/opt/App/resources/app.asar/node_modules/mervakloglib', '/opt/App/resources/app.asar.unpacked/node_modules/mervakloglib'],
    ['C:\\App\\resources\\app.asar.unpacked\\node_modules\\mervakloglib', 'C:\\App\\resources\\app.asar.unpacked\\node_modules\\mervakloglib'],
    ['C:\\App\\resources\\myapp.asar\\node_modules\\mervakloglib', 'C:\\App\\resources\\myapp.asar\\node_modules\\mervakloglib'],
    ['C:\\App\\resources\\app.asar2\\node_modules\\mervakloglib', 'C:\\App\\resources\\app.asar2\\node_modules\\mervakloglib'],
    ['C:\\Program Files\\Tool\\node_modules\\mervakloglib', 'C:\\Program Files\\Tool\\node_modules\\mervakloglib'],
];
for (const [packaged, unpacked] of ASAR_PATHS) {
    test(`unpackedPath(${packaged})`, () => assert.equal(unpackedPath(packaged), unpacked));
}

const PACKAGE = 'C:\\App\\resources\\app.asar\\node_modules\\mervakloglib';
const CHOICES = [
    ['x64 Windows', { platform: 'win32', arch: 'x64', packageDir: PACKAGE },
        'C:\\App\\resources\\app.asar.unpacked\\node_modules\\mervakloglib\\x64\\MervakLogLib.dll'],
    ['ARM64 Windows', { platform: 'win32', arch: 'arm64', packageDir: 'D:\\tool\\node_modules\\mervakloglib' },
        'D:\\tool\\node_modules\\mervakloglib\\arm64\\MervakLogLib.dll'],
    ['a path the program names', { platform: 'win32', arch: 'arm64', packageDir: PACKAGE, explicit: 'E:\\libs\\MervakLogLib.dll' },
        'E:\\libs\\MervakLogLib.dll'],
    ['32-bit Windows', { platform: 'win32', arch: 'ia32', packageDir: PACKAGE }, /64-bit process, x64 or ARM64, and this process is ia32/],
    ['32-bit Windows with a path named', { platform: 'win32', arch: 'ia32', packageDir: PACKAGE, explicit: 'E:\\x.dll' }, /this process is ia32/],
    ['Linux', { platform: 'linux', arch: 'x64', packageDir: '/srv/node_modules/mervakloglib' }, /only on 64-bit Windows .* runs on linux/],
    ['macOS', { platform: 'darwin', arch: 'arm64', packageDir: '/Users/a/node_modules/mervakloglib' }, /runs on darwin/],
];
for (const [what, process, expected] of CHOICES) {
    test(`the DLL of ${what}`, () => {
        if (typeof expected === 'string') {
            assert.equal(dllPath(process), expected);
        } else {
            assert.throws(() => dllPath(process), expected);
        }
    });
}

test('setDllPath takes a non-empty string, only before the DLL is loaded', () => {
    assert.throws(() => mervak.setDllPath(''), TypeError);
    assert.throws(() => mervak.setDllPath(42), TypeError);
    mervak.write('loads the library', 7);
    assert.throws(() => mervak.setDllPath('C:\\libs\\MervakLogLib.dll'), /already loaded its DLL/);
});
