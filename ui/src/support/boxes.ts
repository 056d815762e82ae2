// The page's own message and prompt boxes: modal to the page (an overlay takes every click while
// one is open) without blocking its script. Boxes queue; the first one is shown.
import { shallowReactive } from 'vue'
import { failureText, t } from '../i18n'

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

/**
 * Runs `body`; a failure is shown in the page's error form, the text under `key` ("…失败:
 * {error}") with the failure's text. Resolves to what `body` gave, or undefined when it failed.
 */
export async function attempt<T>(key: string, body: () => Promise<T>): Promise<T | undefined> {
  try {
    return await body()
  } catch (e) {
    void showMessage(failureText(key, e))
    return undefined
  }
}
