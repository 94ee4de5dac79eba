import js from '@eslint/js';
import pluginVue from 'eslint-plugin-vue';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

// The page's own lint (`npm run lint` in page/) and the whole tree's
// (scripts/lint.sh, from the root with `-c page/eslint.config.js`) share this
// file, so its patterns hold from either folder.
export default [
  {
    ignores: [
      '**/dist/**',
      '**/node_modules/**',
      '.tools/**',
      'build/**',
      'host/tests/fixtures/**',
      'sample-server/catalogue/**',
    ],
  },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
  },
  {
    // Tests, benchmarks and tools run in Node (some also hand code to a browser).
    files: ['**/tests/**', 'bench/**', 'testing/**', 'host/**/*.mjs', 'host/**/*.js', 'scripts/**', '**/*.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // The host fills in these placeholders before it adds the scripts to the page.
    files: ['**/page_scripts/server-settings.js'],
    languageOptions: { globals: { SERVER_SETTINGS: 'readonly' } },
  },
  {
    files: ['**/page_scripts/appearance.js'],
    languageOptions: { globals: { THEME_AND_DESKTOP: 'readonly' } },
  },
  prettier,
];
