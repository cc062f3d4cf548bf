// An OpenAI-compatible stand-in on loopback for tests of the AI commands
// through the real core: it records what it was asked and answers every
// call with whatever the test last set.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Asked {
  system: string;
  user: string;
  /** The JSON schema the reply was asked to follow, if any. */
  schema: unknown;
}

export interface AnsweringProvider {
  /** The base address to configure, ending in /v1. */
  base: string;
  /** Every call so far, in order. */
  asked: Asked[];
  /** The assistant content of the next replies. */
  answer: string;
  close: () => Promise<void>;
}

export async function startAnsweringProvider(): Promise<AnsweringProvider> {
  const asked: Asked[] = [];
  const provider = { asked, answer: '{}' } as AnsweringProvider;
  const server = createServer((req, res) => {
    if (req.method !== 'POST' || req.url !== '/v1/chat/completions') {
      res.writeHead(404).end();
      return;
    }
    let body = '';
    req.on('data', (d: Buffer) => (body += d.toString()));
    req.on('end', () => {
      const request = JSON.parse(body) as {
        messages: { content: string | { text: string }[] }[];
        response_format?: { json_schema: { schema: unknown } };
      };
      const text = (c: string | { text: string }[]) => (typeof c === 'string' ? c : c.map((p) => p.text).join('\n\n'));
      asked.push({ system: text(request.messages[0].content), user: text(request.messages[1].content), schema: request.response_format?.json_schema.schema });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: provider.answer } }] }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  provider.base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
  provider.close = () => new Promise<void>((done) => server.close(() => done()));
  return provider;
}
