const mervak = require('mervakloglib');
const { LogType } = mervak;

mervak.write('Hello from Node.js');                    // LogType.Info
mervak.write('disk almost full', LogType.Critical);
mervak.write('lone surrogates pass: \ud800', LogType.Debug);
mervak.write(null, LogType.Always);                    // an empty message
