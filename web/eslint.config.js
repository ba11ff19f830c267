// eslint for every JavaScript of the project: the page's scripts (browser,
// and the worker), the site's build and server and the browser tests (node,
// and what they hand the page to run), bench/web.mjs and the wasm build's
// node runner. web/lint runs it from the repository's root over all of
// them; `npx eslint .` in web/ lints web/ alone. The patterns hold from
// either place.

import js from '@eslint/js';
import globals from 'globals';

export default [
    { ignores: ['**/build/'] },
    js.configs.recommended,
    {
        languageOptions: { ecmaVersion: 2025, sourceType: 'module' },
        linterOptions: { reportUnusedDisableDirectives: 'error' },
    },
    {
        files: ['**/page/**/*.js'],
        ignores: ['**/page/worker.js', '**/page/compiler.js', '**/page/sw.js'],
        languageOptions: { globals: globals.browser },
    },
    {
        // The judgment runs in the page and under node alike: plain
        // ECMAScript, and the text decoder both give.
        files: ['**/judgment/*.js'],
        languageOptions: { globals: { TextDecoder: 'readonly' } },
    },
    {
        files: ['**/page/worker.js', '**/page/compiler.js'],
        languageOptions: { globals: globals.worker },
    },
    {
        files: ['**/page/sw.js'],
        languageOptions: { globals: globals.serviceworker },
    },
    {
        files: ['**/*.mjs', '**/eslint.config.js'],
        languageOptions: { globals: globals.node },
    },
    {
        // node's WASI runner of the wasm build's tests: CommonJS, no suffix.
        files: ['**/tests/wasm/run_wasi'],
        languageOptions: { sourceType: 'commonjs', globals: globals.node },
    },
    {
        // Functions handed to page.evaluate run in the page.
        files: ['**/tests/**/*.mjs', '**/bench/*.mjs'],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
];
