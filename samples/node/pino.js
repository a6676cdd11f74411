const pino = require('pino');

// The transport runs in pino's worker thread, which loads the DLL for itself.
const logger = pino({ level: 'debug' }, pino.transport({ target: 'mervakloglib/pino' }));

logger.info('service started');                                    // an "Info" event
logger.debug({ entries: 42 }, 'cache warmed');                     // a "Debug" event
logger.fatal('out of disk');                                       // a "Critical" event
logger.error(new Error('no settings'), 'using the defaults');      // an "Exception" event: the message, then the stack
