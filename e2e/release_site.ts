// A loopback stand-in for the product site's release endpoints: the manifest
// and one update package, which can be held back until a test lets it go;
// and a Minisign key to sign packages with.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ReleaseSite {
  origin: string;
  manifestUrl: string;
  packageUrl: string;
  setManifest(manifest: unknown): void;
  /** Serves the package bytes; with `hold`, the body waits for `letGo()`. */
  setPackage(bytes: Buffer, hold?: boolean): void;
  letGo(): void;
  close(): Promise<void>;
}

export async function startReleaseSite(): Promise<ReleaseSite> {
  let manifest: unknown = { platforms: {} };
  let pkg: Buffer = Buffer.alloc(0);
  let held = false;
  let waiting: Array<() => void> = [];
  const server: Server = createServer((req, res) => {
    if (req.url === '/releases/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(req.method === 'HEAD' ? undefined : JSON.stringify(manifest));
      return;
    }
    if (req.url?.startsWith('/downloads/')) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': pkg.length });
      const half = Math.floor(pkg.length / 2);
      res.write(pkg.subarray(0, half));
      const rest = () => res.end(pkg.subarray(half));
      if (held) waiting.push(rest);
      else rest();
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    origin,
    manifestUrl: `${origin}/releases/latest.json`,
    packageUrl: `${origin}/downloads/${'a'.repeat(40)}/${'0'.repeat(64)}/Vantorell-linux-x64`,
    setManifest: (m) => (manifest = m),
    setPackage: (bytes, hold = false) => {
      pkg = bytes;
      held = hold;
    },
    letGo: () => {
      const go = waiting;
      waiting = [];
      go.forEach((f) => f());
    },
    close: () =>
      new Promise<void>((done) => {
        waiting.forEach((f) => f());
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

export interface MinisignKey {
  /** The Base64 text of the public-key file, as the program is configured. */
  publicKey: string;
  /** The Base64 text of a `.minisig` file over `data` (prehashed, "ED"). */
  sign(data: Buffer, trustedComment: string): string;
}

/** A fresh Minisign key pair, made at test time so no secret key is stored. */
export function minisignKey(): MinisignKey {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x!, 'base64url');
  const id = randomBytes(8);
  const b64 = (b: Buffer | string) => Buffer.from(b).toString('base64');
  return {
    publicKey: b64(`untrusted comment: minisign public key for tests\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`),
    sign: (data, trustedComment) => {
      const signature = sign(null, createHash('blake2b512').update(data).digest(), privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey);
      return b64(
        'untrusted comment: signature from minisign secret key\n' +
          `${b64(Buffer.concat([Buffer.from('ED'), id, signature]))}\n` +
          `trusted comment: ${trustedComment}\n${b64(global)}\n`,
      );
    },
  };
}
