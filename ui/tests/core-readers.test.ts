// Every editor item, as a new one holds its defaults and as the page sends it, is read by the
// core: a field the page names or types differently from the core's reader fails here.
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { afterAll, describe, expect, test } from 'vitest'
import type { Section } from '../src/bridge/types'
import { ITEM_TYPES, flatten, newItem } from '../src/support/chain'

const invoke = process.env.TOLVIK_INVOKE ?? resolve(__dirname, '../../build/tolvik-invoke')

// The batch command that reads each section's items; no files, so nothing on disk is touched.
const requestOf: Record<Section, (item: object) => string> = {
  rename: (item) => `preview_rename ${JSON.stringify({ files: [], rules: [item] })}`,
  image: (item) => `execute_image_ops ${JSON.stringify({ files: [], ops: [item] })}`,
  file: (item) => `execute_file_ops ${JSON.stringify({ files: [], ops: [item] })}`,
}

describe.skipIf(!existsSync(invoke))('the core reads every default item the page sends', () => {
  const items = ITEM_TYPES.map((t) => ({ type: t, line: requestOf[t.section](flatten(newItem(t))) }))
  // The body runs even when the suite is skipped: start nothing then.
  const found = existsSync(invoke)
  const data = found ? mkdtempSync(join(tmpdir(), 'tolvik-readers-')) : ''
  afterAll(() => {
    if (data) rmSync(data, { recursive: true, force: true })
  })
  const run = found
    ? spawnSync(invoke, [], {
        input: items.map((i) => i.line).join('\n') + '\n',
        encoding: 'utf8',
        env: { ...process.env, XDG_DATA_HOME: data },
      })
    : { stdout: '', stderr: '' }
  const replies = run.stdout.split('\n').filter((l) => l.startsWith('ok ') || l.startsWith('err '))

  test('one reply per item', () => expect(replies, run.stderr).toHaveLength(items.length))
  test.each(items.map((i, n) => [i.type.type, n] as const))('%s', (_type, n) => {
    expect(replies[n], items[n].line).toMatch(/^ok /)
  })
})
