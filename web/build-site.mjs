#!/usr/bin/env node
// Builds the playground: a static site of one page per program, each with
// its terminal, its highlighted source and its notes (LEIAME.md in
// Portuguese, README.md in English), and an index in the order of the
// course. Nothing on the pages comes from another host.
//
//   node web/build-site.mjs [--programs build/wasm/bin] [--out build/wasm/site]

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import * as espree from 'espree';
import hljs from 'highlight.js/lib/core';
import cpp from 'highlight.js/lib/languages/cpp';
import MarkdownIt from 'markdown-it';
import { wordsIn } from '../tools/judgment/words.js';
import { MESSAGE } from './page/handshake.js';
import { COURSE_LOCALE, PAGE_LOCALES, pieces } from './page/locale.js';
import { missingImports } from './page/wasi.js';
import { writeCompiler } from './site-compiler.mjs';

const web = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(web);
const modules = path.join(web, 'node_modules');

const { values: options } = parseArgs({
    options: {
        programs: { type: 'string', default: path.join(root, 'build/wasm/bin') },
        out: { type: 'string', default: path.join(root, 'build/wasm/site') },
    },
});

hljs.registerLanguage('cpp', cpp);
const markdown = new MarkdownIt({ html: false });

class BuildError extends Error {}

const escape = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const read = (file) => fs.readFileSync(file, 'utf8');

// The pages' words, from the catalogue, in the course's language: the
// page's script words them again in the student's (page-language.js), by
// the entry each element names.
const pageWords = wordsIn(COURSE_LOCALE);
const say = (key, parameters = {}) => escape(pageWords[key](parameters));

// An element holding the entry `key`: parameters, text put in it (and
// kept on the element for the script); slots, the HTML of the elements it
// holds, by placeholder (each marked data-slot with its name); attributes,
// the element's others, written as they are.
function worded(tag, key, { parameters = {}, slots = {}, attributes = '' } = {}) {
    const named = Object.fromEntries(Object.entries(slots).map(([slot, html]) => [slot, html.replace(/^<(\w+)/, `$& data-slot="${slot}"`)]));
    const html = pieces(pageWords[key], parameters, Object.keys(slots))
        .map((piece) => (typeof piece === 'string' ? escape(piece) : named[piece.slot])).join('');
    const kept = Object.entries(parameters).map(([name, value]) => ` data-words-${name}="${escape(String(value))}"`).join('');
    return `<${tag}${attributes} data-words="${key}"${kept}>${html}</${tag}>`;
}

// The switch of the site's language, in every page's header.
const languageSwitch = () => `<p class="page-language">${worded('label', 'pageLanguageSwitch', { attributes: ' for="page-language"' })}
<select id="page-language" disabled>${PAGE_LOCALES.map((locale) => worded('option', locale === 'en' ? 'pageEnglish' : 'pagePortuguese',
    { attributes: ` value="${locale}" lang="${locale}"` })).join('')}</select></p>`;

// A page's header: the links of `nav` (HTML), and the switch.
const header = (nav = '') => `<header class="site-header">
${nav ? `<nav class="site-nav" aria-label="${say('pageNavPrograms')}" data-label-words="pageNavPrograms">\n${nav}</nav>\n` : ''}${languageSwitch()}
</header>`;

// The suite's facts, from tools/suite/cli.py; a refusal is its one line.
function suiteFacts(...args) {
    try {
        return JSON.parse(execFileSync('python3', [path.join(root, 'tools/suite/cli.py'), ...args],
            { encoding: 'utf8', maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] }));
    } catch (error) {
        throw new BuildError(error.stderr?.trim() || error.message);
    }
}

// The programs in the order of the course, with their group and what each
// does, as the list's reader gives them (its rule of a name included).
function programList() {
    const programs = suiteFacts('programs', '--json');
    if (programs.length === 0)
        throw new BuildError('Programas/programs.json lists no program');
    if (programs.some((p) => p.name === CONSOLE_PAGE))
        throw new BuildError(`Programas/programs.json: "${CONSOLE_PAGE}" is the address of the console layer's page, not a program's`);
    return programs;
}

// A README's first heading becomes the page's title; its sections come
// under the page's own heading for it, one level down.
function renderReadme(text) {
    const tokens = markdown.parse(text, {});
    const first = tokens.findIndex((t) => t.type === 'heading_open' && t.tag === 'h1');
    if (first < 0)
        throw new BuildError('a README without its "# name: title" heading');
    const title = tokens[first + 1].content;
    tokens.splice(first, 3);
    for (const token of tokens) {
        if (token.type === 'heading_open' || token.type === 'heading_close')
            token.tag = `h${Math.min(Number(token.tag.slice(1)) + 1, 6)}`;
    }
    return { title, body: markdown.renderer.render(tokens, markdown.options, {}) };
}

// The style sheets go inside each page: on a first visit the page is then
// laid out before its scripts arrive, and the terminal comes sooner.
const styles = {
    page: read(path.join(web, 'page/page.css')),
    xterm: `/* xterm.js: assets/vendor/LICENSE.xterm.txt */\n${read(path.join(modules, '@xterm/xterm/css/xterm.css'))}`,
    highlight: read(path.join(modules, 'highlight.js/styles/github.css')),
};

// The modules a program's page loads: program.js and what it imports, in
// turn (import declarations, and import() of a constant). The page preloads
// them all, so they come at once and not one level of imports at a time;
// but those it imports only once the example's first prompt is on the
// screen (LOADED_LATER, and what they import), which would otherwise
// compete with it. The workers' scripts are started, not imported, and are
// not among them; the vendor modules come whole from npm and import
// nothing.
const LOADED_LATER = ['solution.js'];
// The scripts of workers the page starts. A worker has a module map of its
// own, which the page's preloads do not fill: each goes into the site as
// one file, with what it imports, so that it loads at once and not one
// level of imports at a time.
const WORKERS = ['worker.js', 'compiler.js'];
// Where the packages from npm go, under assets/.
const VENDOR = 'vendor/';
// The service worker, at the site's root: its scope is the whole site.
const SERVICE_WORKER = 'sw.js';
// The student's judgment, ./check's too: its modules go into the site's
// assets/judgment/, where the page's scripts import them.
const JUDGMENT = 'judgment/';
const judgmentFolder = path.join(root, 'tools', 'judgment');

// Where a script of the page's comes from.
const scriptSource = (file) => (file.startsWith(JUDGMENT) ? path.join(judgmentFolder, file.slice(JUDGMENT.length))
    : path.join(web, 'page', file));

function moduleTree(entry, stopAt = []) {
    const scripts = [];
    const specifiers = (node, found = []) => {
        if (Array.isArray(node)) {
            node.forEach((child) => specifiers(child, found));
        } else if (node && typeof node.type === 'string') {
            if (['ImportDeclaration', 'ImportExpression', 'ExportAllDeclaration', 'ExportNamedDeclaration']
                .includes(node.type) && node.source?.type === 'Literal')
                found.push(node.source.value);
            for (const [key, child] of Object.entries(node)) {
                if (key !== 'parent' && child && typeof child === 'object')
                    specifiers(child, found);
            }
        }
        return found;
    };
    const visit = (file) => {
        if (scripts.includes(file) || stopAt.includes(file))
            return;
        scripts.push(file);
        // The words' catalogues are data, imported as JSON.
        if (file.startsWith(VENDOR) || file.endsWith('.json'))
            return;
        const tree = espree.parse(read(scriptSource(file)), { ecmaVersion: 'latest', sourceType: 'module' });
        for (const specifier of specifiers(tree.body)) {
            if (!specifier.startsWith('./'))
                throw new BuildError(`page/${file} imports ${specifier}, which the site does not hold`);
            visit(path.posix.join(path.posix.dirname(file), specifier));
        }
    };
    visit(entry);
    return scripts;
}

// What the page preloads, and every module it may load: a worker is one
// bundle (writeSite), which loads only what it leaves out of it, the
// vendor's files.
function pageScripts() {
    const preloaded = moduleTree('program.js', LOADED_LATER);
    const workers = WORKERS.flatMap((file) => [file, ...moduleTree(file).filter((module) => module.startsWith(VENDOR))]);
    const all = [...new Set([...moduleTree('program.js'), ...workers])];
    return { preloaded, all };
}
// title: the page's <title> element.
function head(title, sheets, extra = '', first = '') {
    return `<!doctype html>
<html lang="${COURSE_LOCALE}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
${title}
<link rel="icon" href="data:,">
${first}${sheets.map((sheet) => `<style>\n${styles[sheet]}</style>\n`).join('')}${extra}</head>`;
}

function programPage(program, previous, next, scripts) {
    const folder = path.join(root, 'Programas', program.name);
    const readme = renderReadme(read(path.join(folder, 'README.md')));
    const leiame = renderReadme(read(path.join(folder, 'LEIAME.md')));
    const source = hljs.highlight(read(path.join(folder, 'main.cpp')), { language: 'cpp' }).value;
    const wasm = `${program.name}.wasm`;
    const preloads = scripts.preloaded.filter((file) => !file.endsWith('.json')).map((file) => `<link rel="modulepreload" href="../assets/${file}">\n`).join('');
    const neighbour = (other, key, rel) => (other
        ? `${worded('a', key, { parameters: { name: other.name }, attributes: ` href="../${other.name}/" rel="${rel}"` })}\n` : '');
    const code = (text) => `<code>${text}</code>`;
    // The worker that runs the program starts first, and fetches the
    // program's .wasm, while the page is laid out: a worker starts only
    // when the page's thread has a moment, which it seldom has later, before
    // the first prompt. program.js takes it over.
    const worker = `<script>
window.programWorker = new Worker('../assets/worker.js', { type: 'module' });
programWorker.postMessage({ type: '${MESSAGE.PREFETCH}', url: new URL('${wasm}', document.baseURI).href });
</script>
`;
    // program.js is async, after what it uses: it starts the terminal while
    // the source and the description below are still being read. The notes
    // are in both languages, each marked with its own: those of the course's
    // shown, the others a click away (page-language.js turns them round).
    return `${head(`<title>${escape(leiame.title)}</title>`, ['xterm', 'highlight', 'page'], preloads, worker)}
<body>
${header(`${worded('a', 'pageAllPrograms', { attributes: ' class="home" href="../"' })}
${neighbour(previous, 'pagePrevious', 'prev')}${neighbour(next, 'pageNext', 'next')}`)}
<main class="program" data-program="${program.name}" data-wasm="${wasm}">
<h1>${escape(leiame.title)}</h1>
<section class="run" aria-labelledby="run-heading">
${worded('h2', 'pageRunHeading', { parameters: { name: program.name }, attributes: ' id="run-heading"',
        slots: { running: `<span id="running">${say('pageHeadingExample')}</span>` } })}
<div class="terminal-box" id="terminal" lang="pt"></div>
<div class="controls">
${worded('p', 'pageLoading', { parameters: { name: program.name }, attributes: ' id="status" role="status"' })}
${worded('button', 'pageRunAgain', { attributes: ' type="button" id="again"' })}
${worded('button', 'pageRunExample', { attributes: ' type="button" id="run-example" hidden' })}
</div>
<noscript>${worded('p', 'pageNeedsScript')}</noscript>
<script type="module" async src="../assets/program.js"></script>
</section>
<section class="solution" id="solution" aria-labelledby="solution-heading">
${worded('h2', 'pageYourSolution', { attributes: ' id="solution-heading"' })}
${worded('p', 'pageSolutionLead', { attributes: ' class="lead"',
        slots: { run: worded('strong', 'pageRun'), check: worded('strong', 'pageCheck') } })}
<p class="language">${worded('label', 'pageSourceLanguage', { attributes: ' for="language"' })}
<select id="language" disabled><option value="C">C</option><option value="C++">C++</option></select></p>
<div class="editor-box" id="editor"></div>
<div class="controls">
${worded('button', 'pageRun', { attributes: ' type="button" id="run-solution" disabled' })}
${worded('button', 'pageCheck', { attributes: ' type="button" id="check-solution" disabled' })}
<progress id="compiler-progress" aria-label="${say('pageDownloadingCompiler')}" data-label-words="pageDownloadingCompiler" hidden></progress>
</div>
<section class="report" id="report-box" aria-labelledby="report-heading" hidden>
${worded('h3', 'pageReport', { attributes: ' id="report-heading"' })}
<pre id="report" tabindex="0"></pre>
</section>
</section>
<section class="source" aria-labelledby="source-heading">
${worded('h2', 'pageSourceHeading', { parameters: { file: 'main.cpp' }, attributes: ' id="source-heading"' })}
${worded('p', 'pageSourceLead', { attributes: ' class="lead"', slots: { console: `<a href="../${CONSOLE_PAGE}/">console.hpp</a>`,
        read: code('console::le'), scanf: code('scanf'), write: code('console::escreve'), printf: code('printf') } })}
<pre tabindex="0" aria-labelledby="source-heading"><code class="hljs language-cpp">${source}</code></pre>
</section>
<section class="about" aria-labelledby="about-heading">
${worded('h2', 'pageAboutHeading', { parameters: { name: program.name }, attributes: ' id="about-heading"' })}
<div class="notes" lang="pt-BR" data-title="${escape(leiame.title)}">
${leiame.body}</div>
<details class="notes" lang="en" data-title="${escape(readme.title)}">
<summary lang="en">${say('pageEnglish')}</summary>
${readme.body}</details>
</section>
</main>
</body>
</html>
`;
}

// The console layer's header, which every program includes, as a page of
// its own, its source shown as a program's is.
const CONSOLE_PAGE = 'console';

function consolePage() {
    const source = hljs.highlight(read(path.join(root, 'console/include/console.hpp')), { language: 'cpp' }).value;
    const code = (text) => `<code>${text}</code>`;
    return `${head(worded('title', 'pageConsoleTitle'), ['highlight', 'page'])}
<body>
${header(worded('a', 'pageAllPrograms', { attributes: ' class="home" href="../"' }))}
<main class="console-page">
${worded('h1', 'pageConsoleTitle')}
${worded('p', 'pageConsoleLead', { attributes: ' class="lead"', slots: { scanf: code('scanf'), printf: code('printf'),
        read: code('console::le'), write: code('console::escreve'), writeLine: code('console::escreveLinha'),
        clear: code('console::limpaTela') } })}
<section class="source" aria-labelledby="source-heading">
${worded('h2', 'pageSourceHeading', { parameters: { file: 'console.hpp' }, attributes: ' id="source-heading"' })}
<pre tabindex="0" aria-labelledby="source-heading"><code class="hljs language-cpp">${source}</code></pre>
</section>
</main>
<script type="module" src="../assets/page-language.js"></script>
</body>
</html>
`;
}

function indexPage(programs) {
    // One row group for each run of programs of a group, in the list's order.
    const groups = [];
    for (const program of programs) {
        if (groups.at(-1)?.name !== program.group)
            groups.push({ name: program.group, programs: [] });
        groups.at(-1).programs.push(program);
    }
    // A program's group, what it does and its technique, in both languages
    // (programs.json's Portuguese beside each), the page's own shown.
    const both = (portuguese, english) => `<span lang="pt-BR" data-in-locale="pt-BR">${escape(portuguese)}</span>`
        + `<span lang="en" data-in-locale="en" hidden>${escape(english)}</span>`;
    const rows = groups.map((group) => `<tbody>\n<tr class="group"><th colspan="3" scope="rowgroup">`
        + `${both(group.programs[0].grupo, group.name)}</th></tr>\n`
        + group.programs.map((p) => `<tr><td><a href="${p.name}/">${p.name}</a></td>`
            + `<td>${both(p.resumo, p.does)}</td><td>${both(p.tecnica, p.technique)}</td></tr>\n`).join('')
        + '</tbody>').join('\n');
    const column = (key) => worded('th', key, { attributes: ' scope="col"' });
    return `${head(worded('title', 'pageIndexTitle'), ['page'])}
<body>
${header()}
<main>
<h1>Programas</h1>
${worded('p', 'pageIndexLead', { attributes: ' class="lead"' })}
<table class="programs">
<thead><tr>${column('pageColumnProgram')}${column('pageColumnDoes')}${column('pageColumnTechnique')}</tr></thead>
${rows}
</table>
</main>
<script type="module" src="assets/page-language.js"></script>
</body>
</html>
`;
}

// Served for any address that is not a page: it names what was asked for.
// Its links cannot be relative, as it answers at any depth: the site's
// root is taken to be the folder above the name asked for.
function notFoundPage() {
    return `<!doctype html>
<html lang="${COURSE_LOCALE}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
${worded('title', 'pageNotFoundTitle')}
<style>body { font-family: system-ui, "DejaVu Sans", sans-serif; margin: 32px 16px; line-height: 1.5; }
.page-language { margin: 0 0 16px; }</style>
</head>
<body>
${header()}
<main>
${worded('h1', 'pageNotFoundTitle')}
${worded('p', 'pageNotFound', { attributes: ' id="what"' })}
<p>${worded('a', 'pageAllPrograms', { attributes: ' id="home" href="/"' })}</p>
</main>
<script>
const path = location.pathname;
let name = path.replace(/\\/$/, '').split('/').pop();
try { name = decodeURIComponent(name); } catch {}
if (name) {
    const what = document.getElementById('what');
    what.dataset.words = 'pageNotFoundNamed';
    what.setAttribute('data-words-name', name);
}
const home = new URL(path.endsWith('/') ? '..' : '.', location).pathname;
document.getElementById('home').href = home;
// Deeper than a name below the root, the page stays in its first words.
import(home + 'assets/page-language.js').catch(() => {});
</script>
</body>
</html>
`;
}

function copy(from, to, transform) {
    fs.mkdirSync(path.dirname(to), { recursive: true });
    if (transform)
        fs.writeFileSync(to, transform(read(from)));
    else
        fs.copyFileSync(from, to);
}

// The editor of a student's solution (editor/editor.js) and the parts of
// CodeMirror it takes, as one module, and the licences of those parts.
function writeEditor(vendor) {
    const { metafile } = esbuild.buildSync({ entryPoints: [path.join(web, 'editor/editor.js')], bundle: true, format: 'esm',
        minify: true, legalComments: 'none', logLevel: 'error', metafile: true, outfile: path.join(vendor, 'editor.mjs') });
    const packages = new Set(Object.keys(metafile.inputs).map((input) => /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(input)?.[1])
        .filter(Boolean));
    const licences = [...packages].sort().map((name) => {
        const folder = path.join(modules, name);
        const file = fs.readdirSync(folder).find((f) => /^licen[cs]e/i.test(f));
        if (!file)
            throw new BuildError(`${name}, which the editor takes, has no licence file`);
        return `${name}:\n\n${read(path.join(folder, file)).trim()}\n`;
    });
    fs.writeFileSync(path.join(vendor, 'LICENSE.editor.txt'),
        `assets/vendor/editor.mjs holds these packages from npm, each under its licence:\n\n${licences.join('\n')}`);
}

// A program's exercise cases and their time limits as ./check has them,
// for the page's check (cli.py exercise documents the shape).
const exerciseCases = (name) => suiteFacts('exercise', name);

// Writes the whole site into `out`.
async function writeSite(out, programs) {
    const scripts = pageScripts();
    programs.forEach((program, i) => {
        const wasm = path.join(options.programs, `${program.name}.wasm`);
        const needs = missingImports(new WebAssembly.Module(fs.readFileSync(wasm)));
        if (needs.length)
            throw new BuildError(`${wasm} imports ${needs.join(', ')}, which the page's host does not provide`);
        copy(wasm, path.join(out, program.name, `${program.name}.wasm`));
        fs.writeFileSync(path.join(out, program.name, 'exercise.json'), JSON.stringify(exerciseCases(program.name)));
        fs.writeFileSync(path.join(out, program.name, 'index.html'),
            programPage(program, programs[i - 1], programs[i + 1], scripts));
    });
    fs.writeFileSync(path.join(out, 'index.html'), indexPage(programs));
    fs.writeFileSync(path.join(out, '404.html'), notFoundPage());
    fs.mkdirSync(path.join(out, CONSOLE_PAGE));
    fs.writeFileSync(path.join(out, CONSOLE_PAGE, 'index.html'), consolePage());

    // Minified: their comments are for the reader of web/page/, and the
    // page loads half the bytes without them.
    const minified = (text) => esbuild.transformSync(text, { minify: true, format: 'esm', legalComments: 'none' }).code;
    for (const file of fs.readdirSync(path.join(web, 'page')).filter((f) => f.endsWith('.js') && f !== SERVICE_WORKER))
        copy(path.join(web, 'page', file), path.join(out, 'assets', file), minified);
    for (const file of fs.readdirSync(judgmentFolder).filter((f) => f.endsWith('.js')))
        copy(path.join(judgmentFolder, file), path.join(out, 'assets', JUDGMENT, file), minified);
    for (const file of fs.readdirSync(judgmentFolder).filter((f) => f.endsWith('.json')))
        copy(path.join(judgmentFolder, file), path.join(out, 'assets', JUDGMENT, file));
    for (const file of fs.readdirSync(path.join(judgmentFolder, 'words')))
        copy(path.join(judgmentFolder, 'words', file), path.join(out, 'assets', JUDGMENT, 'words', file));
    copy(path.join(web, 'page', SERVICE_WORKER), path.join(out, SERVICE_WORKER), minified);
    // The compiler's loader stays a file of its own (its files lie next to it).
    for (const file of WORKERS) {
        esbuild.buildSync({ entryPoints: [path.join(web, 'page', file)], bundle: true, format: 'esm', minify: true,
            legalComments: 'none', logLevel: 'error', outfile: path.join(out, 'assets', file), allowOverwrite: true,
            external: [`./${VENDOR}*`] });
    }
    // Without their source maps, which the site does not ship.
    const noSourceMap = (text) => text.replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
    const vendor = path.join(out, 'assets', 'vendor');
    copy(path.join(modules, '@xterm/xterm/lib/xterm.mjs'), path.join(vendor, 'xterm.mjs'), noSourceMap);
    copy(path.join(modules, '@xterm/addon-fit/lib/addon-fit.mjs'), path.join(vendor, 'addon-fit.mjs'), noSourceMap);
    copy(path.join(modules, '@xterm/xterm/LICENSE'), path.join(vendor, 'LICENSE.xterm.txt'));
    copy(path.join(modules, '@xterm/addon-fit/LICENSE'), path.join(vendor, 'LICENSE.addon-fit.txt'));
    copy(path.join(modules, 'highlight.js/LICENSE'), path.join(vendor, 'LICENSE.highlight.js.txt'));
    writeEditor(vendor);
    const { version, license } = await writeCompiler(path.join(vendor, 'clang'),
        path.join(path.dirname(path.resolve(options.out)), 'compiler'), path.join(web, 'page'), modules);
    fs.writeFileSync(path.join(vendor, 'LICENSE.clang.txt'), `assets/vendor/clang/ is @yowasp/clang ${version} from npm, `
        + `the LLVM toolchain (clang, lld) for WebAssembly with the C library of WASI, under the ${license} licence its `
        + 'package gives; its files are gzipped, and the C++ headers and libraries are apart, in cplusplus.tar.gz. '
        + 'libpage-<hash>.a.gz is not of the package: it is the site\'s own C library for a student\'s program, '
        + 'compiled by it.\n');
    const absent = scripts.all.filter((file) => !fs.existsSync(path.join(out, 'assets', file)));
    if (absent.length)
        throw new BuildError(`the pages load ${absent.join(', ')}, which the site does not hold`);
}

async function build() {
    const programs = programList();
    const out = path.resolve(options.out);
    const built = fs.existsSync(options.programs)
        ? fs.readdirSync(options.programs).filter((f) => f.endsWith('.wasm')).map((f) => f.slice(0, -5)) : [];
    const missing = programs.filter((p) => !built.includes(p.name)).map((p) => p.name);
    if (missing.length)
        throw new BuildError(`no ${missing.join('.wasm, ')}.wasm in ${options.programs}: build them first `
            + '(cmake --workflow --preset wasm)');

    // Built beside the site and put in its place whole: a server that
    // serves the site meanwhile (./run web) serves the old one or the new
    // one, and has none only between two renames.
    const staging = `${out}.new-${process.pid}`;
    const old = `${out}.old-${process.pid}`;
    fs.rmSync(staging, { recursive: true, force: true });
    try {
        await writeSite(staging, programs);
        if (fs.existsSync(out))
            fs.renameSync(out, old);
        fs.renameSync(staging, out);
    } finally {
        fs.rmSync(staging, { recursive: true, force: true });
        fs.rmSync(old, { recursive: true, force: true });
    }
    process.stderr.write(`site: ${out} (${programs.length} programs)\n`);
}

try {
    await build();
} catch (error) {
    if (!(error instanceof BuildError))
        throw error;
    process.stderr.write(`build-site: ${error.message}\n`);
    process.exit(1);
}
