// The same module as require('mervakloglib'): one DLL, one registration.
import mervak from './index.js';

export const { LogType, isEnabled, setDllPath, write } = mervak;
export default mervak;
