import { createLogger, format } from 'winston';
import { LogType, isEnabled, write } from 'mervakloglib';
import { MervakTransport } from 'mervakloglib/winston';
import mervakTransport = require('mervakloglib/pino');

write('typed', LogType.Info);
const level: LogType = LogType.Debug;
if (isEnabled(level)) write(`at ${level}`, level);

const logger = createLogger({
    format: format.combine(format.errors({ stack: true }), format.simple()),
    transports: [new MervakTransport({ level: 'info', logType: () => LogType.Always })],
});
logger.info('typed record');

const stream = mervakTransport();
stream.end();
