// The line discipline of a terminal in its usual (canonical) mode: what is
// typed is echoed at once, even before the program reads, and reaches the
// program a whole line at a time on Enter, so Backspace can still edit it.
// Ctrl-D hands over a line typed so far without its line break, or, on an
// empty line, ends the input.

// Keys that arrive as escape sequences (arrows, function keys, Alt+key)
// move nothing in a line read this way.
// eslint-disable-next-line no-control-regex -- ESC is what the sequences start with
const ESCAPE_SEQUENCE = /\x1b(?:\[[0-?]*[ -/]*[@-~]|O.|[^[O]|$)/g;

export class LineEditor {
    #line = [];
    #afterCarriageReturn = false;

    // echo(text) shows text on the terminal; send(text) gives it to the
    // program; end() ends its input.
    constructor({ echo, send, end }) {
        this.echo = echo;
        this.send = send;
        this.end = end;
    }

    type(data) {
        for (const character of data.replace(ESCAPE_SEQUENCE, '')) {
            const lineFeedOfCrLf = character === '\n' && this.#afterCarriageReturn;
            this.#afterCarriageReturn = character === '\r';
            if (lineFeedOfCrLf)
                continue;
            if (character === '\r' || character === '\n') {
                this.echo('\r\n');
                this.send(`${this.#line.join('')}\n`);
                this.#line = [];
            } else if (character === '\x7f' || character === '\b') {
                if (this.#line.length > 0) {
                    this.#line.pop();
                    this.echo('\b \b');
                }
            } else if (character === '\x04') {
                if (this.#line.length > 0) {
                    this.send(this.#line.join(''));
                    this.#line = [];
                } else {
                    this.end();
                }
            } else if (character >= ' ' || character === '\t') {
                this.#line.push(character);
                this.echo(character);
            }
        }
    }

    // A new run starts with nothing typed.
    clear() {
        this.#line = [];
        this.#afterCarriageReturn = false;
    }
}
