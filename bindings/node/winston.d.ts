import TransportStream = require('winston-transport');
import type { LogType } from './index';

export interface MervakTransportOptions extends TransportStream.TransportStreamOptions {
    /** The log type of a record, in place of winstonLogType's. */
    logType?: (info: any) => LogType | number;
}

/** A winston transport that writes each record as one "Mervak" event. */
export declare class MervakTransport extends TransportStream {
    constructor(options?: MervakTransportOptions);
    log(info: any, next: () => void): void;
}

/** The log type of a winston record by the shared level table; levels: the logger's. */
export declare function winstonLogType(info: any, levels?: Record<string, number>): LogType;
