// A program's run off the page's thread (see host.js and handshake.js): its
// reads suspend it until the page posts the bytes (JSPI), or block this
// thread with Atomics.wait until the page has put them in the shared
// buffer. The page stops a run by ending the worker.

import { CONTROL, INPUT_BUFFER_BYTES, MESSAGE, STATE, WAIT } from './handshake.js';
import { fetchProgram } from './load.js';
import { runModule } from './run.js';

// What the program writes reaches the page in messages, and a message
// costs some microseconds on either side: a program that writes a byte at
// a time would spend its run on them, and hold the page's thread with
// them. The first AT_ONCE writes of each stretch of STRETCH_MS go as they
// come; the stretch's later ones are gathered, and go together at the
// first write of the next stretch, once GATHERED_MOST bytes are gathered,
// before a read asks the page for input, and at the end of the run. A run
// the page stops loses what is gathered, which is no more than came after
// the first AT_ONCE writes of the last stretch.
const STRETCH_MS = 10;
const AT_ONCE = 100;
const GATHERED_MOST = 1 << 16;

class Output {
    #stretch = -Infinity;
    #sent = 0;
    #fd = null;
    #gathered = new Uint8Array(GATHERED_MOST);
    #length = 0;

    write(fd, bytes) {
        const now = performance.now();
        if (now - this.#stretch >= STRETCH_MS) {
            this.flush();
            this.#stretch = now;
            this.#sent = 0;
        }
        if (this.#length === 0 && this.#sent < AT_ONCE) {
            this.#sent += 1;
            send(fd, bytes);
            return;
        }
        if (fd !== this.#fd || this.#length + bytes.length > GATHERED_MOST)
            this.flush();
        if (bytes.length >= GATHERED_MOST) {
            send(fd, bytes);
            return;
        }
        this.#fd = fd;
        this.#gathered.set(bytes, this.#length);
        this.#length += bytes.length;
    }

    flush() {
        if (this.#length)
            send(this.#fd, this.#gathered.slice(0, this.#length));
        this.#length = 0;
    }
}

// The bytes are the message's own: their buffer goes with it.
function send(fd, bytes) {
    postMessage({ type: MESSAGE.OUTPUT, fd, bytes }, [bytes.buffer]);
}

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
            postMessage({ type: MESSAGE.FAILED, message: error.message, entry: error.entry });
            return;
        }
        postMessage({ type: MESSAGE.MODULE, module });
    }
    const output = new Output();
    const ask = (max) => {
        output.flush();
        postMessage({ type: MESSAGE.READ, max });
    };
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
        output: (fd, bytes) => output.write(fd, bytes),
        read,
    }).then(({ status, memoryBytes, fault }) => {
        delivered = null;
        output.flush();
        postMessage({ type: MESSAGE.EXIT, status, memoryBytes, fault });
    });
}
