// eslint for every script of the playground: the page's (browser, and the
// worker), the site's build and server and the browser tests (node, and
// what they hand the page to run), and bench/web.mjs. web/lint runs it from
// the repository's root over web/ and bench/; `npx eslint .` in web/ lints
// web/ alone. The patterns hold from either place.

import js from '@eslint/js';
import globals from 'globals';

export default [
    { ignores: ['**/build/'] },
    js.configs.recommended,
    {
        languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
        linterOptions: { reportUnusedDisableDirectives: 'error' },
    },
    {
        files: ['**/page/**/*.js'],
        ignores: ['**/page/worker.js'],
        languageOptions: { globals: globals.browser },
    },
    {
        files: ['**/page/worker.js'],
        languageOptions: { globals: globals.worker },
    },
    {
        files: ['**/*.mjs', '**/eslint.config.js'],
        languageOptions: { globals: globals.node },
    },
    {
        // Functions handed to page.evaluate run in the page.
        files: ['**/tests/**/*.mjs', '**/bench/*.mjs'],
        languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
];
