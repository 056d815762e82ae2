// The page's own message and prompt boxes: modal to the page (an overlay takes every click while
// one is open) without blocking its script. Boxes queue; the first one is shown.
import { shallowReactive } from 'vue'
import { t } from '../i18n'

export interface Box {
  /** Tells boxes apart, so that each gets an element of its own. */
  id: number
  kind: 'message' | 'prompt'
  title: string
  text: string
  /** Settles the box: the typed text for OK on a prompt, null for cancel or a message. */
  close: (answer: string | null) => void
}

export const boxes = shallowReactive<Box[]>([])
let opened = 0

function open(kind: Box['kind'], title: string, text: string): Promise<string | null> {
  return new Promise((resolve) => {
    const box: Box = {
      id: ++opened,
      kind,
      title,
      text,
      close(answer) {
        const at = boxes.indexOf(box)
        if (at >= 0) boxes.splice(at, 1)
        resolve(answer)
      },
    }
    boxes.push(box)
  })
}

/** Shows a message; resolves when the user closes it. The caller need not wait. */
export function showMessage(text: string, title = t('boxes.title')): Promise<void> {
  return open('message', title, text).then(() => undefined)
}

/** Asks for a line of text; null on cancel. */
export function askText(title: string, text: string): Promise<string | null> {
  return open('prompt', title, text)
}
