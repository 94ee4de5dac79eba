import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.js';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['tests/unit/**/*.test.js'],
      setupFiles: ['tests/unit/setup.js'],
      restoreMocks: true,
    },
  }),
);
