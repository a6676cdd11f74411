'use strict';
// The stand-in trace facility's session API (standin_sessions.h), for the
// tests: the Linux library that MERVAK_TEST_STANDIN names.

const koffi = require('koffi');

const api = koffi.load(process.env.MERVAK_TEST_STANDIN);
const Field = koffi.struct('MervakStandinField', {
    name: 'const char *',
    inType: 'uint32_t',
    decoded: 'uint32_t',
    value: 'const char *',
});
const Event = koffi.struct('MervakStandinEvent', {
    decodeError: 'const char *',
    providerName: 'const char *',
    eventName: 'const char *',
    level: 'uint32_t',
    fieldCount: 'uint32_t',
    fields: 'const MervakStandinField *',
    payload: 'const uint8_t *',
    payloadSize: 'uint32_t',
});
const start = api.func('void *MervakStandinStartSession(const char *providerId, uint8_t level, uint64_t any, uint64_t all)');
const stop = api.func('void MervakStandinStopSession(void *session)');
const takeEvents = api.func('void *MervakStandinTakeEvents(void *session)');
const eventCount = api.func('uint32_t MervakStandinEventCount(void *events)');
const eventAt = api.func('void *MervakStandinEventAt(void *events, uint32_t index)');
const freeEvents = api.func('void MervakStandinFreeEvents(void *events)');

const MERVAK = '{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}';
// The name of the one field of an event, by its log type.
const FIELD_NAMES = ['Always', 'Exception', 'Critical', 'Info', 'Debug'];

/** A session that enables a provider until stop(). */
class Session {
    constructor({ provider = MERVAK, level = 0, matchAny = 0, matchAll = 0 } = {}) {
        this.handle = start(provider, level, matchAny, matchAll);
        if (this.handle === null) {
            throw new Error(`the stand-in refused provider id ${provider}`);
        }
    }

    /** The events received since the last take: { level, name, inType, text, payload } each. */
    take() {
        const events = takeEvents(this.handle);
        try {
            const taken = [];
            for (let index = 0; index < eventCount(events); index++) {
                const event = koffi.decode(eventAt(events, index), Event);
                if (event.decodeError !== null) {
                    throw new Error(`an event did not decode: ${event.decodeError}`);
                }
                if (event.fieldCount !== 1) {
                    throw new Error(`an event of ${event.fieldCount} fields`);
                }
                const [field] = koffi.decode(event.fields, Field, 1);
                taken.push({
                    provider: event.providerName,
                    level: event.level,
                    name: field.name,
                    inType: field.inType,
                    text: field.value,
                    payload: Buffer.from(koffi.decode(event.payload, 'uint8_t', event.payloadSize)),
                });
            }
            return taken;
        } finally {
            freeEvents(events);
        }
    }

    stop() {
        stop(this.handle);
    }
}

/** [level, field name, text] of each event, as the tests compare them. */
function shown(events) {
    return events.map((event) => [event.level, event.name, event.text]);
}

module.exports = { FIELD_NAMES, MERVAK, Session, shown };

// The stand-in's libadvapi32, asked directly: whether a registration that
// another thread made still answers.
const advapi32 = koffi.load(process.env.MERVAK_TEST_ADVAPI32);
const providerEnabled = advapi32.func('uint8_t EventProviderEnabled(uint64_t handle, uint8_t level, uint64_t keyword)');
const failNextRegister = api.func('void MervakStandinFailNextRegister(uint32_t status)');

module.exports.providerEnabled = (handle, level) => providerEnabled(handle, level, 0) !== 0;
module.exports.failNextRegister = failNextRegister;
