// The worker host (see host.js and handshake.js): one run of a program,
// whose reads block this thread with Atomics.wait until the page has put
// bytes in the shared buffer.

import { CONTROL, MESSAGE, STATE } from './handshake.js';
import { runModule } from './run.js';

onmessage = ({ data: { type, module, control, buffer, ...options } }) => {
    if (type !== MESSAGE.RUN)
        return;
    runModule(module, {
        ...options,
        output(fd, bytes) {
            postMessage({ type: MESSAGE.OUTPUT, fd, bytes }, [bytes.buffer]);
        },
        read(max) {
            Atomics.store(control, CONTROL.STATE, STATE.WAITING);
            postMessage({ type: MESSAGE.READ, max: Math.min(max, buffer.length) });
            Atomics.wait(control, CONTROL.STATE, STATE.WAITING);
            return buffer.slice(0, control[CONTROL.LENGTH]);
        },
    }).then(({ status, memoryBytes }) => postMessage({ type: MESSAGE.EXIT, status, memoryBytes }));
};
