// A local update feed for the browser roads: a minisign key pair made here, a package signed
// with it, and a server on 127.0.0.1 that holds the package's second half back until the test
// lets it go (so the page's percentage can be seen half way).
import crypto from 'node:crypto'
import http from 'node:http'
import os from 'node:os'

const b64 = (data) => Buffer.from(data).toString('base64')

/** An Ed25519 key in minisign's forms: `pubkey` as the build carries it, `signature(data)` as the feed does. */
export function minisignKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519')
  const id = crypto.randomBytes(8)
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32)
  const idText = Buffer.from(id).reverse().toString('hex').toUpperCase()
  const publicFile = `untrusted comment: minisign public key ${idText}\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`
  return {
    pubkey: b64(publicFile),
    // Prehashed ("ED"): the file's BLAKE2b-512 is signed, then the signature with the trusted
    // comment, which carries the release's version as the service requires.
    signature(data, version) {
      const hash = crypto.createHash('blake2b512').update(data).digest()
      const sig = crypto.sign(null, hash, privateKey)
      const trusted = `timestamp:1\tfile:tolvik\tversion:${version}`
      const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey)
      return b64(
        'untrusted comment: signature from the e2e feed\n' +
          `${b64(Buffer.concat([Buffer.from('ED'), id, sig]))}\n` +
          `trusted comment: ${trusted}\n${b64(global)}\n`,
      )
    },
  }
}

/** The feed's key for this machine, as the service names its platform. */
export function platformKey() {
  const arch = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' }[os.arch()] ?? os.arch()
  return `${os.platform()}-${arch}`
}

/**
 * Serves "/downloads/tolvik/latest.json" offering `version` with `pkg` signed by `key`. The
 * package's first half goes out at once, the rest when `release()` is called.
 */
export async function serveFeed({ version, pkg, key, notes = '' }) {
  let release
  const released = new Promise((r) => (release = r))
  const server = http.createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`
    if (req.url === '/downloads/tolvik/latest.json') {
      const manifest = {
        version,
        notes,
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { [platformKey()]: { url: `${base}/tolvik-${version}`, signature: key.signature(pkg, version) } },
      }
      return void res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest))
    }
    if (req.url === `/tolvik-${version}`) {
      const half = Math.floor(pkg.length / 2)
      res.writeHead(200, { 'content-length': pkg.length, 'content-type': 'application/octet-stream' })
      res.write(pkg.subarray(0, half))
      return void released.then(() => res.end(pkg.subarray(half)))
    }
    res.writeHead(404).end()
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    url: `http://127.0.0.1:${server.address().port}/downloads/tolvik/latest.json`,
    release,
    close() {
      release()
      server.closeAllConnections()
      return new Promise((r) => server.close(r))
    },
  }
}
