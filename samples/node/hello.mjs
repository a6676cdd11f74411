import { LogType, write } from 'mervakloglib';

write('Hello from an ES module', LogType.Info);
