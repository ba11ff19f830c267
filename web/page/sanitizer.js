// AddressSanitizer's report as the page's runtime (asan.c) writes it, its
// stacks as byte offsets of the module ("    #0 0x00000ab3 (main.wasm+0xab3)"),
// named with the symbolizer as a native report names them: each frame its
// function and line, the runtime's own frames left out, an interceptor
// called as the native sanitizer calls it, the stack ending at main; the
// SUMMARY line given the place of the fault.

const RAW_FRAME = /^ {4}#\d+ 0x[0-9a-f]+ \(main\.wasm\+0x([0-9a-f]+)\)$/;
const SUMMARY = /^SUMMARY: AddressSanitizer: [a-z-]+$/i;
// The runtime's own frames, which come first: its file, or its entry points
// (an interceptor is __wrap_<the C library's function>).
const RUNTIME = /(?:^|\/)asan\.c:/;
const ENTRY = /^(?:__asan_|__wrap_)/;
const INTERCEPTOR = /^__wrap_/;

// A stack's frames, named: `named` holds, for each offset, the frames it
// stands for ([{ function, location }], innermost first).
function stackLines(offsets, named) {
    const frames = offsets.flatMap((offset) => (named.get(offset) ?? [{ function: null, location: null }])
        .map((frame) => ({ ...frame, offset })));
    let own = 0;
    while (own < frames.length && (RUNTIME.test(frames[own].location ?? '') || ENTRY.test(frames[own].function ?? '')))
        own++;
    const interceptor = own > 0 && INTERCEPTOR.test(frames[own - 1].function ?? '')
        ? [{ ...frames[own - 1], function: frames[own - 1].function.replace(INTERCEPTOR, '__interceptor_'), location: null }] : [];
    const shown = [...interceptor, ...frames.slice(own)];
    const main = shown.findIndex((frame) => frame.function === 'main');
    return main < 0 ? shown : shown.slice(0, main + 1);
}

function frameLine(frame, index) {
    const address = `0x${frame.offset.toString(16).padStart(8, '0')}`;
    const name = frame.function ?? '??';
    return frame.location ? `    #${index} ${address} in ${name} ${frame.location}`
        : `    #${index} ${address} in ${name} (main.wasm+0x${frame.offset.toString(16)})`;
}

// The text with its reports' stacks named. frames(offsets) resolves with
// the frames of each offset (compile.js's Compiler.frames), or null, which
// leaves the text as it is.
export async function symbolizedReport(text, frames) {
    const lines = text.split('\n');
    const offsets = [...new Set(lines.map((line) => RAW_FRAME.exec(line)).filter(Boolean).map((found) => parseInt(found[1], 16)))];
    if (!offsets.length)
        return text;
    const answer = await frames(offsets);
    if (!answer)
        return text;
    const named = new Map(offsets.map((offset, index) => [offset, answer[index]]));
    const out = [];
    let place = null;
    for (let at = 0; at < lines.length;) {
        if (!RAW_FRAME.test(lines[at])) {
            const summary = SUMMARY.test(lines[at]) && place;
            out.push(summary ? `${lines[at]} ${place.location} in ${place.function ?? '??'}` : lines[at]);
            at++;
            continue;
        }
        const stack = [];
        for (; at < lines.length && RAW_FRAME.test(lines[at]); at++)
            stack.push(parseInt(RAW_FRAME.exec(lines[at])[1], 16));
        const shown = stackLines(stack, named);
        place ??= shown.find((frame) => frame.location) ?? null;
        out.push(...shown.map(frameLine));
    }
    return out.join('\n');
}
