const winston = require('winston');
const { MervakTransport } = require('mervakloglib/winston');

const logger = winston.createLogger({
    level: 'debug',
    // errors({ stack: true }) keeps an Error's stack on the record: the
    // transport writes it after the text, and the record is an Exception.
    format: winston.format.combine(
        winston.format.errors({ stack: true }),
        winston.format.printf(({ level, message }) => `${level}: ${message}`),
    ),
    transports: [new MervakTransport()],
});

logger.info('service started');                                    // an "Info" event
logger.debug('cache warmed');                                      // a "Debug" event
logger.warn('disk almost full');                                   // an "Info" event
logger.error(new Error('no settings, using the defaults'));        // an "Exception" event, with the stack
