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

  test('100,000 files render only the rows in view', () => {
    const paths = Array.from({ length: 100000 }, (_, i) => `/d/f${i}.txt`)
    const w = mount(FileList, { props: { files: toEntries(paths) } })
    expect(w.find('.badge').text()).toBe('100000')
    expect(w.findAll('.file-row').length).toBeLessThan(60)
    expect(w.find('.file-row .name').text()).toBe('f0.txt')
  })
})
