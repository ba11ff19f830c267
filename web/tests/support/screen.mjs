// The terminal's screen and the status line, as a person at the page reads
// them, and waiting for them as a person waits.

// The screen's rows, blanks at their ends and empty rows at the bottom left
// out.
export async function screenLines(page) {
    const rows = await page.$$eval('.xterm-rows > div', (divs) => divs.map((d) => d.textContent));
    const lines = rows.map((row) => row.replace(/\u00a0/g, ' ').trimEnd());
    while (lines.length && lines[lines.length - 1] === '')
        lines.pop();
    return lines;
}

// The screen's lines, or none while the page is being loaded again.
async function linesNow(page) {
    try {
        return await screenLines(page);
    } catch (error) {
        if (/context was destroyed|navigat/i.test(error.message))
            return [];
        throw error;
    }
}

// Waits until the screen's last text ends with `text`, as a person waits
// for a prompt before typing (through a reload of the page, too).
export async function waitForPrompt(page, text, timeout = 5000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const lines = await linesNow(page);
        if (lines.join('\n').endsWith(text.trimEnd()))
            return lines;
        if (Date.now() > deadline)
            throw new Error(`the prompt ${JSON.stringify(text)} never came; the screen:\n${lines.join('\n')}`);
        await page.waitForTimeout(20);
    }
}

// Waits until the screen holds exactly these lines; the terminal draws on
// its next frame what the program wrote.
export async function waitForScreen(page, expected, timeout = 5000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const lines = await screenLines(page);
        if (JSON.stringify(lines) === JSON.stringify(expected))
            return;
        if (Date.now() > deadline)
            throw new Error(`the screen never became\n${expected.join('\n')}\nbut stayed\n${lines.join('\n')}`);
        await page.waitForTimeout(20);
    }
}

export function statusText(page) {
    return page.locator('#status').textContent();
}

export function waitForStatus(page, text) {
    return page.waitForFunction((wanted) => document.getElementById('status').textContent.includes(wanted), text);
}

// An init script: keeps in window.firstPrompt the time, from the start of
// the navigation, at which the frame that first holds `prompt` in the
// terminal is drawn. xterm.js puts it in its rows during a frame, and a
// task queued then runs once that frame is painted.
export function watchForPrompt(prompt) {
    const observer = new MutationObserver(() => {
        const rows = document.querySelector('.xterm-rows');
        if (rows && rows.textContent.replace(/\u00a0/g, ' ').includes(prompt.trimEnd())) {
            observer.disconnect();
            setTimeout(() => { window.firstPrompt = performance.now(); });
        }
    });
    observer.observe(document, { childList: true, subtree: true, characterData: true });
}

// Waits until the screen holds the line: the terminal draws what the
// program wrote on its next frame, after the status line may have changed.
export async function waitForLine(page, line, timeout = 5000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const lines = await linesNow(page);
        if (lines.includes(line))
            return lines;
        if (Date.now() > deadline)
            throw new Error(`the screen never held the line ${JSON.stringify(line)}:\n${lines.join('\n')}`);
        await page.waitForTimeout(20);
    }
}

// Selects the text of the screen's row (from 0), dragged across with the
// mouse as a person does, and copies it with Ctrl+C; resolves with what the
// clipboard then holds (the context must be granted its use).
export async function copyRow(page, row) {
    const box = await page.locator('.xterm-rows > div').nth(row).boundingBox();
    await page.mouse.move(box.x + 1, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press('Control+c');
    return page.evaluate(() => navigator.clipboard.readText());
}
