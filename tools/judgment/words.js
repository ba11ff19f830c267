// Every sentence a check's report and the page's status line write, each
// a named entry with its parameters: one catalogue per language, English
// for now. Texts given as parameters are already as the report shows them
// (escaped where they came from a program or a compiler).

const list = (names) => names.join(', ');
const plural = (count, one, many) => (count === 1 ? one : many);

export const words = Object.freeze({
    // The heading of a report.
    headingExecutable: ({ program, file }) => `check: ${program}, ${file}: an executable, run as it is`,
    headingCompiled: ({ program, file, language, compiler, sanitizers }) => `check: ${program}, ${file}: `
        + `compiled${language ? ` as ${language}` : ''} with ${compiler}, ${sanitizers.length
            ? `with ${sanitizers.join(' and ')}` : 'without sanitizers (they do not link or start here)'}`,
    compilerWarnings: () => 'compiler warnings:',
    warningsLeftOut: ({ warnings, lines }) => `... ${warnings} more warnings left out (${lines} lines)`,
    warningBytesNotKept: ({ bytes }) => `, and ${bytes} bytes of the messages among them not kept`,
    compilerMessages: ({ program, file }) => `check: ${program}, ${file}: the compiler's messages:`,
    doesNotCompile: ({ file }) => `check: ${file} does not compile`,
    compilerStopped: ({ limit }) => `the compiler was stopped at ${limit}`,
    compilerTimedOut: ({ seconds }) => `the compiler did not end within ${seconds} s`,
    compilerOutputLimit: ({ bytes }) => `the compiler wrote more than ${bytes} bytes on its standard output`,

    // A case's block.
    passed: ({ name, where, extra }) => `ok   ${name}${where}${extra}`,
    failed: ({ name, where }) => `FAIL ${name}${where}`,
    onTerminal: () => ' (on a terminal)',
    withExtraLineBreak: () => ' (with one line break more at the end than expected)',
    aboutThisCase: () => '  about this case:',
    input: ({ terminal }) => `  input${terminal ? ' (the answers typed)' : ''}:`,
    none: () => '(none)',
    nothing: () => '(nothing)',
    jailFailure: ({ reason }) => `  not run: the jail could not be made (${reason})`,
    timedOut: ({ seconds }) => `  stopped: no end within ${seconds} s (an endless loop, or a read waiting for input `
        + 'the case does not give)',
    outputLimit: ({ bytes }) => `  stopped: more than ${bytes} bytes of output (an endless loop that writes?)`,
    endedBySignal: ({ signal }) => `  ended by a signal: ${signal}`,
    stoppedAtLimit: ({ limit }) => `  stopped at ${limit}`,
    sanitizerReport: () => '  sanitizer report (its first lines):',
    readBeforePrompt: ({ prompt }) => `  read before its prompt: the program waited for input before it had written "${prompt}" `
        + '(a person at the console would see no question); write each prompt before the read of its answer',
    writtenWhenWaiting: () => '  written when it began to wait:',
    promptLastBlank: ({ prompt, written }) => `  the prompt differs in its last blank: the program wrote "${written}" and `
        + `waited for input, where "${prompt}" is expected`,
    expectedOutput: ({ accepted }) => `  expected output${accepted > 1 ? ` (the closest of ${accepted} accepted)` : ''}:`,
    actualOutput: () => '  actual output:',
    notEndedByItself: () => '  the output is the expected one, but the program did not end by itself',
    standardError: () => '  standard error (not compared; what the program wrote there):',
    exitStatus: ({ status }) => `  exit status ${status}`,

    // The first difference, and its hints.
    firstDifference: ({ byte, line, column, expected, actual }) => `first difference at byte ${byte} (line ${line}, `
        + `column ${column}): expected ${expected}, actual ${actual}`,
    endOfOutput: () => 'the end of the output',
    byteShown: ({ text, name }) => `"${text}"${name ? ` (${name})` : ''}`,
    lineBreak: () => 'a line break',
    blank: () => 'a blank',
    tab: () => 'a tab',
    carriageReturn: () => 'a CR',
    nul: () => 'a NUL',
    endsEarlyLost: () => 'the output ends early: the program was stopped, and what it had written that still waited '
        + 'in its buffer (not yet flushed) was lost with it',
    finalLineBreakMissing: () => 'the final line break is missing',
    extraFinalLineBreak: () => 'an extra final line break',
    goesOnAfterEnd: () => 'the output goes on after the expected end',
    endsEarly: () => 'the output ends early',
    trailingBlankMissing: () => 'a trailing blank is missing',
    extraTrailingBlank: () => 'an extra trailing blank',

    // What stands for a part of a text not shown.
    linesBefore: ({ count }) => `... ${count} lines before`,
    linesAfter: ({ count }) => `... ${count} lines after`,
    bytesInLine: ({ count }) => `... (${count} bytes in this line)`,
    bytesLeftOut: ({ count }) => `[... ${count} bytes left out ...]`,

    // Signals and limits.
    signal: ({ number }) => `signal ${number}`,
    signalNamed: ({ words: said, name }) => `${said} (${name})`,
    SIGSEGV: () => 'segmentation fault (a read or write outside the program\'s memory)',
    SIGABRT: () => 'aborted',
    SIGFPE: () => 'arithmetic exception (an integer division by zero?)',
    SIGBUS: () => 'bus error',
    SIGILL: () => 'illegal instruction',
    SIGKILL: () => 'killed',
    SIGTERM: () => 'terminated',
    SIGPIPE: () => 'broken pipe',
    SIGXCPU: () => 'processor time limit exceeded',
    SIGXFSZ: () => 'file size limit exceeded',
    SIGHUP: () => 'hangup',
    SIGINT: () => 'interrupt',
    SIGQUIT: () => 'quit',
    SIGTRAP: () => 'trace/breakpoint trap',
    SIGSYS: () => 'bad system call',
    cpuLimit: ({ amount }) => `the CPU time limit (${amount} s)`,
    fileLimit: ({ amount }) => `the limit on the size of a written file (${amount} MiB)`,
    memoryLimit: ({ amount, wholeJail }) => `the memory limit (${amount} MiB${wholeJail ? ' for the whole jail' : ''})`,
    processLimit: ({ amount }) => `the process limit (${amount})`,
    openFilesLimit: ({ amount }) => `the limit on open files (${amount})`,

    // What the page's engine stopped, as a sanitizer would report it.
    stackRanOut: () => 'stack overflow: the browser\'s stack ran out (a recursion without end, or one deeper than the '
        + 'browser holds)',
    stackRanOutWords: ({ where }) => `the browser's stack ran out${where} (a recursion without end, or one deeper than `
        + 'the browser holds)',
    undefinedBehaviour: () => 'undefined behavior (the sanitizer does not say which)',
    divisionByZero: () => 'division by zero',
    trapWords: ({ found, location, function: inFunction }) => `${found}, at ${location}`
        + `${inFunction ? `, in ${inFunction}` : ''} (UndefinedBehaviorSanitizer)`,

    // Notes on a whole submission.
    note: ({ text }) => `note: ${text}`,
    fflushStdin: () => 'fflush(stdin) is a Windows habit: C leaves fflush of an input stream undefined, and '
        + 'here it does nothing. To skip the line break an earlier scanf left, put a blank '
        + 'before the conversion (scanf(" %c", &letra), scanf(" %[^\\n]", nome)); to drop the '
        + 'rest of a line, read it: int c; while ((c = getchar()) != \'\\n\' && c != EOF) {}',
    conio: ({ found }) => `${list(found)}: not standard C, from old Windows compilers; the grader has none of it (no `
        + 'conio.h, no pause command). Leave it out: the program ends by itself once it has written its result. '
        + 'Where it must wait for a key, getchar() of <stdio.h> is the standard one; for getch() '
        + 'reading a letter, scanf(" %c", &letra)',
    consoleClear: ({ cases }) => 'the console clear the program wrote (ESC[H ESC[2J) is a screen effect, not text: '
        + `it was left out of the comparison (${list(cases)})`,
    pageLacks: ({ found }) => `${list(found)}: a browser page has no processes, signals or network to give a program, `
        + 'so this one can be checked only by ./check, on the machine your course grades on',
    noCls: () => 'system("cls") did nothing here: Linux has no cls command, and the shell said so on '
        + 'standard error ("sh: 1: cls: not found"); that fails nothing, as only standard '
        + 'output is compared',
    accented: ({ word, plain }) => `the output holds accented letters ("${word}"): the exercise's texts are written `
        + `without accents ("${plain}"), so each accented letter is a difference`,
    extraLineBreak: ({ cases }) => 'one line break more at the end than the expected output passed '
        + `(${cases.length <= 3 ? list(cases) : `${cases.length} cases`}), as VPL and most graders accept it; `
        + './check --exact fails it',
    readAfterLastAnswer: ({ cases }) => `the program read input once more after the last answer (${list(cases)}): here `
        + 'it got the end of the input, but at a console it would wait there, for a key no one is asked to press. '
        + 'Leave that read out: the program ends by itself once it has written its result',

    // The end of a report.
    budget: ({ seconds, cases }) => `check: stopped at the budget of one submission (${seconds} s for its compile `
        + `and cases): ${cases.length} ${plural(cases.length, 'case', 'cases')} not run (${list(cases)})`,
    tally: ({ passed, failed }) => `${passed} passed, ${failed} failed`,

    // The page's status line.
    pagePreparing: ({ name }) => `Preparing ${name}…`,
    pageNoHost: ({ name }) => `${name} cannot run in this browser here. Programs run on this page in a recent Chrome `
        + 'or Edge; in other browsers, only when the page\'s address starts with https://.',
    pageNotLoaded: ({ label, reason }) => `${label} could not be loaded: ${reason}.`,
    pageRunning: ({ label }) => `${label} is running.`,
    pageAgain: () => 'Press Enter in the terminal, or Run again, to run it once more.',
    pageEnding: ({ label }) => `${label} was stopped; finding where…`,
    pageEnded: ({ label, status }) => `${label} ended with exit status ${status}. Press Enter in the terminal, or Run `
        + 'again, to run it once more.',
    pageStoppedRun: ({ label, words: said }) => `${label} was stopped: ${said}.`,
    pageInterrupted: ({ label }) => `${label} was interrupted (Ctrl-C). Press Enter in the terminal, or Run again, `
        + 'to run it once more.',
    pageHeadingExample: () => 'the example',
    pageHeadingSolution: () => 'your solution',
    pageTerminalNotLoaded: ({ reason }) => `The terminal could not be loaded: ${reason}`,
    pageCompiling: () => 'Compiling your solution…',
    pageCompilerNotLoaded: ({ reason }) => `The compiler could not be loaded: ${reason}. Try again, or reload the page.`,
    pageDoesNotCompile: () => 'Your solution does not compile: the compiler\'s messages are below, and marked in the '
        + 'editor.',
    pageCannotRun: ({ reason }) => `Your solution cannot run here: ${reason}.`,
    pageCasesNotLoaded: ({ reason }) => `The exercise's cases could not be loaded: ${reason}.`,
    pageServerAnswered: ({ status }) => `the server answered ${status}`,
    pageChecking: ({ index, count }) => `Checking your solution: case ${index} of ${count}…`,
    pageChecked: ({ tally }) => `Checked: ${tally}.`,
    pageStoppedHere: () => 'the program stopped here',
    pageReportCompilerMessages: () => 'The compiler\'s messages',
    pageReportWarnings: () => 'Compiler warnings',
    pageReportCheck: () => 'Check',
});
