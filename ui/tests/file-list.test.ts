import { mount } from '@vue/test-utils'
import { describe, expect, test } from 'vitest'
import FileList from '../src/components/FileList.vue'
import { toEntries } from '../src/support/files'

describe('file list', () => {
  test('header count, rows with the full path as tooltip, remove by index', async () => {
    const w = mount(FileList, { props: { files: toEntries(['/a/one.txt', 'C:\\b\\two.txt']) } })
    expect(w.find('.panel-header').text()).toBe('文件列表2')
    const rows = w.findAll('.file-row .name')
    expect(rows.map((r) => [r.text(), r.attributes('title')])).toEqual([
      ['one.txt', '/a/one.txt'],
      ['two.txt', 'C:\\b\\two.txt'],
    ])
    await w.findAll('.remove')[1].trigger('click')
    expect(w.emitted('remove')).toEqual([[1]])
  })

  test('the drop zone is outlined while something is over it, and cleared by leaving or dropping', async () => {
    const w = mount(FileList, { props: { files: [] } })
    expect(w.find('.hint').text()).toBe('拖入文件或点击"添加文件"')
    const body = w.find('.body')
    await body.trigger('dragover')
    expect(body.classes()).toContain('dragging')
    expect(w.emitted('dragover')).toHaveLength(1)
    await body.trigger('dragleave')
    expect(body.classes()).not.toContain('dragging')
    expect(w.emitted('dragleave')).toHaveLength(1)
    await body.trigger('dragover')
    await body.trigger('drop')
    expect(body.classes()).not.toContain('dragging')
    expect(w.emitted('drop')).toHaveLength(1)
  })

  test('20,000 files render only the rows in view', () => {
    const paths = Array.from({ length: 20000 }, (_, i) => `/d/f${i}.txt`)
    const w = mount(FileList, { props: { files: toEntries(paths) } })
    expect(w.find('.badge').text()).toBe('20000')
    expect(w.findAll('.file-row').length).toBeLessThan(60)
    expect(w.find('.file-row .name').text()).toBe('f0.txt')
  }, 30000)

  test('scrolling shows the rows now in view; a row still in view keeps its element', async () => {
    const paths = Array.from({ length: 20000 }, (_, i) => `/d/f${i}.txt`)
    const w = mount(FileList, { props: { files: toEntries(paths) }, attachTo: document.body })
    const named = (name: string) => w.findAll('.file-row .name').find((n) => n.text() === name)?.element
    const kept = named('f20.txt')
    const list = w.find('.vlist').element as HTMLElement
    list.scrollTop = 32 * 10
    await w.find('.vlist').trigger('scroll')
    expect(named('f20.txt')).toBe(kept)
    expect(named('f0.txt')).toBeUndefined()
    w.unmount()
  }, 30000)
})
