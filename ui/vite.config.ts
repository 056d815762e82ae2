import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The page is served from the program's own scheme, so every asset path must be relative.
export default defineConfig({
  base: './',
  plugins: [vue()],
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022' },
  test: { environment: 'happy-dom', include: ['tests/**/*.test.ts'] },
})
