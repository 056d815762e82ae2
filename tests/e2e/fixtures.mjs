// Small real files for the roads: text files and an 8 × 8 RGBA PNG written byte by byte.
import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'

function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(zlib.crc32(body))
  return Buffer.concat([len, body, crc])
}

export function png(width = 8, height = 8) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bits per sample
  header[9] = 6 // RGBA
  const stride = width * 4 + 1
  const raw = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) raw.set([255, (x * 32) & 255, (y * 32) & 255, 255], y * stride + 1 + x * 4)
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

/** Writes files (name -> text or bytes) into dir and gives their paths in order. */
export function writeFiles(dir, files) {
  fs.mkdirSync(dir, { recursive: true })
  return Object.entries(files).map(([name, content]) => {
    const p = path.join(dir, name)
    fs.writeFileSync(p, content)
    return p
  })
}

export const listDir = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [])
