// A program's run off the page's thread (see host.js and handshake.js): its
// reads suspend it until the page posts the bytes (JSPI), or block this
// thread with Atomics.wait until the page has put them in the shared
// buffer. The page stops a run by ending the worker.

import { CONTROL, INPUT_BUFFER_BYTES, MESSAGE, STATE, WAIT } from './handshake.js';
import { fetchProgram } from './load.js';
import { runModule } from './run.js';

let delivered = null;
// The programs fetched, by address.
const programs = new Map();

function program(url) {
    if (!programs.has(url)) {
        programs.set(url, fetchProgram(url));
        programs.get(url).catch(() => {});
    }
    return programs.get(url);
}

onmessage = ({ data: { type, ...message } }) => {
    if (type === MESSAGE.INPUT)
        delivered?.(message.bytes);
    else if (type === MESSAGE.RUN)
        run(message);
    else if (type === MESSAGE.PREFETCH)
        program(message.url);
};

async function run({ module: given, url, wait, control, buffer, ...options }) {
    let module = given;
    if (url) {
        try {
            module = await program(url);
        } catch (error) {
            postMessage({ type: MESSAGE.FAILED, message: error.message });
            return;
        }
        postMessage({ type: MESSAGE.MODULE, module });
    }
    const ask = (max) => postMessage({ type: MESSAGE.READ, max });
    // The page is asked for as much as one read may hand over, whatever the
    // program asks for: the C library reads its input a small buffer at a
    // time, and a round trip to the page for each would make a large input
    // crawl. What the program has not asked for yet waits here.
    let ahead = new Uint8Array(0);
    const take = (max) => {
        const bytes = ahead.subarray(0, max);
        ahead = ahead.subarray(bytes.length);
        return bytes;
    };
    const keep = (bytes, max) => {
        ahead = bytes;
        return take(max);
    };
    const read = wait === WAIT.JSPI
        ? (max) => (ahead.length ? Promise.resolve(take(max)) : new Promise((resolve) => {
            delivered = resolve;
            ask(INPUT_BUFFER_BYTES);
        }).then((bytes) => keep(bytes, max)))
        : (max) => {
            if (ahead.length)
                return take(max);
            Atomics.store(control, CONTROL.STATE, STATE.WAITING);
            ask(buffer.length);
            Atomics.wait(control, CONTROL.STATE, STATE.WAITING);
            return keep(buffer.slice(0, control[CONTROL.LENGTH]), max);
        };
    runModule(module, {
        ...options,
        suspending: wait === WAIT.JSPI,
        output(fd, bytes) {
            postMessage({ type: MESSAGE.OUTPUT, fd, bytes }, [bytes.buffer]);
        },
        read,
    }).then(({ status, memoryBytes, fault }) => {
        delivered = null;
        postMessage({ type: MESSAGE.EXIT, status, memoryBytes, fault });
    });
}
