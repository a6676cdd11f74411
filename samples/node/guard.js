const mervak = require('mervakloglib');
const { LogType } = mervak;

const jobs = [{ id: 1, state: 'waiting' }, { id: 2, state: 'running' }];

// The summary is made only while some session would receive it.
if (mervak.isEnabled(LogType.Debug)) {
    mervak.write(`jobs: ${jobs.map((job) => `${job.id} ${job.state}`).join(', ')}`, LogType.Debug);
}
