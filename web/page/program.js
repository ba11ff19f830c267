// A program's page: its terminal runs the program, again and again, and
// then the student's own solution (solution.js, loaded once the first
// prompt is on the screen).

import { InputQueue, chooseHost, hostEnvironment, prepareWorker, reasonIn, runProgram } from './host.js';
import { isolate, settled } from './isolation.js';
import { LineEditor } from './line-editor.js';
import { onLanguageChange, pageWords } from './page-language.js';

const page = document.querySelector('main[data-program]');
const name = page.dataset.program;
const status = document.getElementById('status');
const again = document.getElementById('again');
const runExample = document.getElementById('run-example');
const running = document.getElementById('running');
const screen = document.getElementById('terminal');

// The status line says `said`, a function of the page's words (words.js),
// and says it again in another language when the student chooses one.
let statusSaid = null;
function show(said, failed = false) {
    statusSaid = said;
    // The line is the page's from now on, not the catalogue's first words.
    delete status.dataset.words;
    status.textContent = said(pageWords());
    status.classList.toggle('failed', failed);
}

// What a run is called: the example's name, or a function of the words.
const labelOf = (label, words) => (typeof label === 'function' ? label(words) : label);

// Every sentence the page says of a run, in the status line and, for a run
// stopped, in the terminal (the judgment's words), each a function of the
// words.
const SAY = {
    preparing: (name) => (words) => words.pagePreparing({ name }),
    cannotRun: (name) => (words) => words.pageNoHost({ name }),
    notLoaded: (label, error) => (words) => words.pageNotLoaded({ label: labelOf(label, words), reason: reasonIn(error, words) }),
    terminalNotLoaded: (error) => (words) => words.pageTerminalNotLoaded({ reason: error.message }),
    running: (label) => (words) => words.pageRunning({ label: labelOf(label, words) }),
    ending: (label) => (words) => words.pageEnding({ label: labelOf(label, words) }),
    ended: (label, exitStatus) => (words) => words.pageEnded({ label: labelOf(label, words), status: exitStatus }),
    stopped: (label, said) => (words) => words.pageStoppedRun({ label: labelOf(label, words), words: said }),
    stoppedAgain: (label, said) => (words) => `${SAY.stopped(label, said)(words)} ${words.pageAgain()}`,
    interrupted: (label) => (words) => words.pageInterrupted({ label: labelOf(label, words) }),
    heading: (program) => (words) => (program.student ? words.pageHeadingSolution() : words.pageHeadingExample()),
};

// Whether this browser can run the page's programs; where it cannot even
// once the site's service worker isolates the page, the page says so and
// goes no further.
async function hostOrWhyNot() {
    // Neither JSPI nor a cross-origin isolated page: the site's service worker
    // can isolate it, once the page is loaded again under it.
    if (!chooseHost()) {
        show(SAY.preparing(name));
        if (await isolate())
            await new Promise(() => {});
        show(SAY.cannotRun(name), true);
        again.hidden = true;
        window.programWorker?.terminate();
        throw new Error('no host');
    }
    settled();
}

// What the runs write, held until the terminal is open (terminal null):
// firstOutputPending resolves once there is some (or a run ended without),
// firstOutputShown once the terminal has drawn it (or none is coming soon).
let terminal = null;
const pending = [];
let outputPending;
const firstOutputPending = new Promise((resolve) => { outputPending = resolve; });
let firstOutput;
const firstOutputShown = new Promise((resolve) => { firstOutput = resolve; });

// Whether the terminal's last text ended its line: a line the page writes
// after a program's output starts a line of its own.
let atLineStart = true;
const NEWLINE = 10;

function write(bytes) {
    const last = typeof bytes === 'string' ? bytes.charCodeAt(bytes.length - 1) : bytes[bytes.length - 1];
    if (bytes.length)
        atLineStart = last === NEWLINE;
    if (terminal) {
        terminal.write(bytes, firstOutput);
    } else {
        pending.push(bytes);
        outputPending();
    }
}

// The page's own program; its module is its address until its first run
// has compiled it (start).
const example = { module: new URL(page.dataset.wasm, document.baseURI), label: name, environment: hostEnvironment() };

// The run the terminal shows, and the line the student is typing for it.
let run = null;
const encoder = new TextEncoder();
const lineEditor = new LineEditor({
    echo: (text) => write(text),
    send: (text) => run.input.push(encoder.encode(text)),
    end: () => run.input.end(),
});

// Runs `program` ({ module: its module, a promise of it, or its address;
// label, what the status calls it (labelOf); environment; student; outcome(result),
// which may name how a run the engine stopped ended: a promise of its
// words, or null }) in the terminal, stopping any run before. A run has
// ended once the engine is done with it (keys typed then are dropped), and
// has its end shown (endedAt, the time) once the status and the terminal
// say how.
async function start(program) {
    run?.session?.stop();
    const current = { program, input: new InputQueue(), ended: false, endedAt: null, session: null };
    // A fresh terminal needs no reset, and the first prompt comes sooner.
    if (run)
        terminal?.reset();
    atLineStart = true;
    run = current;
    lineEditor.clear();
    running.textContent = SAY.heading(program)(pageWords());
    runExample.hidden = program === example;
    try {
        const module = await program.module;
        if (run !== current)
            return;
        current.session = runProgram(module, {
            name,
            environment: program.environment,
            student: program.student,
            terminal: true,
            input: current.input,
            onOutput: (fd, bytes) => {
                if (run === current)
                    write(bytes);
            },
        });
        program.module = await current.session.module;
    } catch (error) {
        if (run !== current)
            return;
        current.ended = true;
        current.endedAt = performance.now();
        outputPending();
        show(SAY.notLoaded(program.label, error), true);
        again.hidden = program === example;
        return;
    }
    page.dataset.host = current.session.host;
    again.hidden = false;
    show(SAY.running(program.label));
    const result = await current.session.done;
    if (result.stopped || run !== current)
        return;
    current.ended = true;
    outputPending();
    firstOutput();
    if (result.fault && program.outcome) {
        show(SAY.ending(program.label), true);
        // Words that cannot be had leave the exit status to say it.
        const found = await program.outcome(result).catch(() => null);
        if (run !== current)
            return;
        if (found) {
            write(`${atLineStart ? '' : '\n'}\x1b[1m${SAY.stopped(program.label, found)(pageWords())}\x1b[0m\n`);
            show(SAY.stoppedAgain(program.label, found), true);
            current.endedAt = performance.now();
            return;
        }
    }
    show(SAY.ended(program.label, result.status));
    current.endedAt = performance.now();
}

// Ctrl-C, as at a console: the run stops at once, whatever it is doing.
function interrupt() {
    if (!run || run.ended || !run.session)
        return;
    run.session.stop();
    run.ended = true;
    write('^C\r\n');
    show(SAY.interrupted(run.program.label));
    run.endedAt = performance.now();
}

// The status line and the heading over the terminal in the language just
// chosen; what the terminal shows stays as it was written.
function followLanguage() {
    onLanguageChange(() => {
        if (statusSaid)
            status.textContent = statusSaid(pageWords());
        if (run)
            running.textContent = SAY.heading(run.program)(pageWords());
    });
}

// The page's first script started the worker, which fetches the program
// itself (a program page's head, build-site.mjs): the program starts as
// soon as it is compiled, and what it writes waits for the terminal. Later
// runs take the module it compiled.
function startExample() {
    prepareWorker(window.programWorker);
    start(example);
}

// xterm.js and its fit addon; without them the page has no terminal, and
// the run started is stopped.
async function loadTerminal() {
    try {
        const [{ Terminal }, { FitAddon }] = await Promise.all([import('./vendor/xterm.mjs'), import('./vendor/addon-fit.mjs')]);
        return { Terminal, FitAddon };
    } catch (error) {
        run.session?.stop();
        show(SAY.terminalNotLoaded(error), true);
        again.hidden = true;
        throw error;
    }
}

// The generic family: every name tried before a match costs the first visit
// a look-up of the system's fonts.
const FONT = { family: 'monospace', size: 14 };
// Room below the baseline, so that a line of underscores shows.
const LINE_HEIGHT = 1.15;
// The width xterm.js keeps for its scroll bar.
const SCROLL_BAR = 14;
const FIRST_OUTPUT_WAIT_MS = 40;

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

// The terminal, opened in its box; fit, the addon that fits it to the box.
async function openTerminal({ Terminal, FitAddon }) {
    const xtermTerminal = new Terminal({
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
    xtermTerminal.loadAddon(fit);
    // Opened with the program's first output at hand, the terminal's first
    // frame holds the prompt; opened without, it is drawn empty and the prompt
    // comes a frame later. The output is near by now, and is not waited for
    // long.
    await Promise.race([firstOutputPending, new Promise((resolve) => { setTimeout(resolve, FIRST_OUTPUT_WAIT_MS); })]);
    xtermTerminal.open(screen);
    return { xtermTerminal, fit };
}

// What is typed in the terminal goes to the line editor; Ctrl-C stops the
// run, and Enter after a run's end starts it again.
function feedKeys(xtermTerminal) {
    // Text that comes with no key of its own (dictation, an on-screen keyboard,
    // an input method's word) arrives only as an input event of the terminal's
    // textarea, which xterm.js leaves alone in screen-reader mode. The text of
    // a key is sent by xterm.js before that key's input event, and the text of
    // a key an input method holds (keyCode 229) after it: neither is taken
    // twice.
    let sentByKey = null;
    let inputMethodKey = false;
    // The last key pressed, which the terminal's data of that key follows.
    let lastKeyDown = null;
    xtermTerminal.textarea.addEventListener('input', (event) => {
        if (event.inputType === 'insertText' && event.data && !event.isComposing && !inputMethodKey && event.data !== sentByKey)
            typed(event.data, lastKeyDown);
        sentByKey = null;
        inputMethodKey = false;
    });

    xtermTerminal.attachCustomKeyEventHandler((event) => {
        if (event.type === 'keydown') {
            inputMethodKey = event.keyCode === 229;
            lastKeyDown = event;
        }
        // Tab moves the focus on, as from any field, so the keyboard alone can
        // leave the terminal; the programs never need a tab typed.
        if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey)
            return false;
        // Ctrl+C with text selected is the browser's copy (without, the
        // terminal's interrupt), and Ctrl+V its paste, which the terminal then
        // takes as typed.
        if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'c' && xtermTerminal.hasSelection())
            return false;
        if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'v')
            return false;
        return true;
    });

    xtermTerminal.onData((data) => {
        sentByKey = data;
        typed(data, lastKeyDown);
    });
}

// data: what was typed; key: the last key pressed.
function typed(data, key) {
    if (!run)
        return;
    if (data === '\x03') {
        interrupt();
    } else if (run.ended) {
        if (data === '\r' && pressedAfterEnd(key))
            start(run.program);
    } else if (!run.input.ended) {
        lineEditor.type(data);
    }
}

// A run starts again only at an Enter pressed once its end is on the
// screen: not one typed ahead of it, which the program never read, nor a
// key held down through it, nor a paste.
function pressedAfterEnd(key) {
    return run.endedAt !== null && key?.key === 'Enter' && !key.repeat && key.timeStamp > run.endedAt;
}

function wireButtons(xtermTerminal) {
    again.addEventListener('click', () => {
        start(run.program);
        xtermTerminal.focus();
    });
    runExample.addEventListener('click', () => {
        start(example);
        xtermTerminal.focus();
    });
}

// The output held so far goes into the terminal, and what comes later
// straight to it.
function showOutput(xtermTerminal, fit) {
    terminal = xtermTerminal;
    for (const bytes of pending.splice(0))
        write(bytes);
    // A program that waits before it writes anything.
    setTimeout(firstOutput, 1000);

    // Once the first prompt is in the terminal: the focus, and the terminal
    // fitted to its box whenever the box changes (opened at fittedSize(), it
    // needs no fitting before).
    firstOutputShown.then(() => {
        xtermTerminal.focus();
        new ResizeObserver(() => fit.fit()).observe(screen);
    });
}

// The student's own solution, once the example's first prompt is on the
// screen: its editor and compiler cost the example nothing.
function loadSolution(xtermTerminal) {
    firstOutputShown.then(() => requestAnimationFrame(() => setTimeout(async () => {
        const { setUp } = await import('./solution.js');
        setUp({
            name,
            // From below the terminal: the run is brought into view (xterm.js
            // draws nothing while it is out of it).
            run: (program) => {
                start(program);
                screen.scrollIntoView({ block: 'nearest' });
                xtermTerminal.focus();
            },
            show,
        });
    })));
}

// The example starts before the terminal's scripts are loaded, and the
// terminal opens near its first output; everything typed or pressed is
// wired before the held output goes into it.
await hostOrWhyNot();
followLanguage();
startExample();
const { xtermTerminal, fit } = await openTerminal(await loadTerminal());
feedKeys(xtermTerminal);
wireButtons(xtermTerminal);
showOutput(xtermTerminal, fit);
loadSolution(xtermTerminal);
