// A program's page: its terminal runs the program, again and again.

import { InputQueue, loadProgram, runProgram } from './host.js';
import { LineEditor } from './line-editor.js';

const page = document.querySelector('main[data-program]');
const name = page.dataset.program;
// The program is fetched and compiled while xterm.js loads, so that it can
// write its first prompt as soon as the terminal is there.
const loading = loadProgram(new URL(page.dataset.wasm, document.baseURI));
loading.catch(() => {});
const status = document.getElementById('status');
const again = document.getElementById('again');

function show(text, failed = false) {
    status.textContent = text;
    status.classList.toggle('failed', failed);
}

let xterm;
try {
    xterm = await Promise.all([import('./vendor/xterm.mjs'), import('./vendor/addon-fit.mjs')]);
} catch (error) {
    show(`The terminal could not be loaded: ${error.message}`, true);
    again.hidden = true;
    throw error;
}
const [{ Terminal }, { FitAddon }] = xterm;

const screen = document.getElementById('terminal');
const encoder = new TextEncoder();

// The generic family: every name tried before a match costs the first visit
// a look-up of the system's fonts.
const FONT = { family: 'monospace', size: 14 };
// Room below the baseline, so that a line of underscores shows.
const LINE_HEIGHT = 1.15;
// The width xterm.js keeps for its scroll bar.
const SCROLL_BAR = 14;

// The size the fit addon will give the terminal, from the box and a cell of
// the font's "W" as xterm.js measures it: opened at that size, the terminal
// is not laid out a second time before its first prompt. A guess off by a
// cell only costs that second layout.
function fittedSize() {
    if (typeof OffscreenCanvas !== 'function')
        return {};
    const context = new OffscreenCanvas(1, 1).getContext('2d');
    context.font = `${FONT.size}px ${FONT.family}`;
    const glyph = context.measureText('W');
    const ratio = window.devicePixelRatio || 1;
    const cellHeight = Math.floor(Math.ceil((glyph.fontBoundingBoxAscent + glyph.fontBoundingBoxDescent) * ratio)
        * LINE_HEIGHT) / ratio;
    const box = getComputedStyle(screen);
    return {
        cols: Math.max(2, Math.floor((parseInt(box.width, 10) - SCROLL_BAR) / glyph.width)),
        rows: Math.max(1, Math.floor(parseInt(box.height, 10) / cellHeight)),
    };
}

const terminal = new Terminal({
    ...fittedSize(),
    screenReaderMode: true,
    // The program writes "\n"; a terminal's driver turns it into CR LF.
    convertEol: true,
    fontFamily: FONT.family,
    fontSize: FONT.size,
    lineHeight: LINE_HEIGHT,
    scrollback: 1000,
    theme: { background: '#1d1f21', foreground: '#e8e8e8', cursor: '#e8e8e8', selectionBackground: '#5a7fb0' },
});
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open(screen);
fit.fit();
new ResizeObserver(() => fit.fit()).observe(screen);

terminal.attachCustomKeyEventHandler((event) => {
    // Tab moves the focus on, as from any field, so the keyboard alone can
    // leave the terminal; the programs never need a tab typed.
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey)
        return false;
    // Ctrl+C with text selected is the browser's copy, and Ctrl+V its paste,
    // which the terminal then takes as typed.
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'c' && terminal.hasSelection())
        return false;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'v')
        return false;
    return true;
});

let run = null;
const editor = new LineEditor({
    echo: (text) => terminal.write(text),
    send: (text) => run.input.push(encoder.encode(text)),
    end: () => run.input.end(),
});

terminal.onData((data) => {
    if (!run)
        return;
    if (run.ended) {
        if (data === '\r')
            start();
    } else if (!run.input.ended) {
        editor.type(data);
    }
});

again.addEventListener('click', () => {
    start();
    terminal.focus();
});

async function start() {
    run?.session?.stop();
    const current = { input: new InputQueue(), ended: false, session: null };
    // A fresh terminal needs no reset, and the first prompt comes sooner.
    if (run)
        terminal.reset();
    run = current;
    editor.clear();
    let module;
    try {
        module = await loading;
        if (run !== current)
            return;
        current.session = runProgram(module, {
            name,
            terminal: true,
            input: current.input,
            onOutput: (fd, bytes) => {
                if (run === current)
                    terminal.write(bytes);
            },
        });
    } catch (error) {
        show(`${name} could not be loaded: ${error.message}.`, true);
        again.hidden = true;
        return;
    }
    page.dataset.host = current.session.host;
    show(`${name} is running.`);
    const result = await current.session.done;
    if (result.stopped || run !== current)
        return;
    current.ended = true;
    show(`${name} ended with exit status ${result.status}. Press Enter in the terminal, or Run again, to run it once more.`);
}

terminal.focus();
start();
