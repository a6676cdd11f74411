'use strict';
// Where the DLL of this process is, or why there is none.

const path = require('node:path');

// The package's folder of each architecture that has a DLL; process.arch names.
const ARCHITECTURES = ['x64', 'arm64'];

/**
 * The path inside app.asar.unpacked of a path inside an Electron app.asar.
 * The system's loader cannot open a DLL inside the archive; an asarUnpack
 * pattern puts it, byte for byte, at the same place under app.asar.unpacked.
 * Any other path is returned as it is.
 */
function unpackedPath(file) {
    return file.replace(/([\\/])app\.asar(?=[\\/]|$)/, '$1app.asar.unpacked');
}

/**
 * The DLL this process loads: the one named by setDllPath (explicit), else
 * <packageDir>/<arch>/MervakLogLib.dll, out of app.asar. Throws an Error
 * saying why when this process can load neither DLL.
 */
function dllPath({ platform, arch, packageDir, explicit }) {
    if (platform !== 'win32') {
        throw new Error(`mervakloglib runs only on 64-bit Windows (x64 and ARM64), and this process runs on ${platform}`);
    }
    if (!ARCHITECTURES.includes(arch)) {
        throw new Error(`mervakloglib runs only in a 64-bit process, x64 or ARM64, and this process is ${arch}`);
    }
    if (explicit !== undefined) {
        return explicit;
    }
    return path.win32.join(unpackedPath(packageDir), arch, 'MervakLogLib.dll');
}

module.exports = { ARCHITECTURES, dllPath, unpackedPath };
