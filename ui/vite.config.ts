import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The page is served from the program's own scheme, so every asset path must be relative.
export default defineConfig({
  base: './',
  plugins: [vue()],
  // vue-i18n's build-time switches: the composition API only, no devtools hook in the program.
  define: {
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
  },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022' },
  // A loaded two-core CI machine mounts large lists slowly: allow more than the default 5 s.
  test: { environment: 'happy-dom', include: ['tests/**/*.test.ts'], testTimeout: 20000 },
})
