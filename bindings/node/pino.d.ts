import type { Writable } from 'node:stream';
import type { LogType } from './index';

/** The stream pino's worker writes to: pino.transport({ target: 'mervakloglib/pino' }). */
declare function mervakTransport(options?: Record<string, never>): Writable;
declare namespace mervakTransport {
    export { mervakTransport as default };
    /** The log type of a pino record (a parsed line) by the shared level table. */
    export function pinoLogType(record: { level: number | string; err?: unknown }): LogType;
}
export = mervakTransport;
