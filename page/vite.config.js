import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import VueI18nPlugin from '@intlify/unplugin-vue-i18n/vite';

export default defineConfig({
  base: '/',
  plugins: [
    vue(),
    // The catalogues are compiled here, at build time: the page runs vue-i18n's
    // runtime alone, which neither carries a message compiler nor evaluates
    // code, so a Content-Security-Policy without 'unsafe-eval' holds.
    VueI18nPlugin({
      include: [fileURLToPath(new URL('./src/i18n/locales/**', import.meta.url))],
      runtimeOnly: true,
      compositionOnly: true,
      fullInstall: false,
      dropMessageCompiler: true,
    }),
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
});
