// ESLint's recommended rules on the extension's code (`npm run lint`, scripts/test-all.sh).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    rules: {
      // An argument or a caught error named with a leading underscore is unused on purpose.
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' }],
      // Cleaning text for speech and for the page removes control characters by their ranges.
      'no-control-regex': 'off',
    },
  },
  // The extension runs in the browser: its pages, its service worker and the chat pages.
  { files: ['src/**/*.js'], languageOptions: { globals: { ...globals.browser, ...globals.webextensions } } },
  { files: ['src/worklet/**/*.js'], languageOptions: { globals: globals.audioWorklet } },
  // Build, tests and benchmarks run in Node; the end-to-end tests and benchmarks also hand
  // functions to the page and to the extension's own pages, which run there.
  {
    files: ['*.mjs', '*.js', 'test/**', 'bench/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser, ...globals.webextensions } },
  },
];
