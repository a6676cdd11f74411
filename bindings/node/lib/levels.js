'use strict';
// The one level table every Mervak bridge follows (tests/bridges/levels.tsv
// in the repository): the log type of a severity, without and with an
// exception on the record.

const LOG_TYPE_OF_SEVERITY = {
    critical: [2, 1],
    error: [2, 1],
    warning: [3, 1],
    information: [3, 3],
    debug: [4, 4],
    trace: [4, 4],
};

function logTypeOf(severity, withException) {
    return LOG_TYPE_OF_SEVERITY[severity][withException ? 1 : 0];
}

module.exports = { logTypeOf };
