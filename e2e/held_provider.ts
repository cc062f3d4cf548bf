// A stand-in AI provider on loopback speaking the OpenAI chat-completions
// form, whose every call is held until the journey answers it, so a journey
// can look at the page while the request is out.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface HeldCall {
  system: string;
  prompt: string;
  /** The text parts of the user message, in order, and how many images came with them. */
  texts: string[];
  images: number;
  /** The Authorization header as sent, and the JSON schema the reply was asked to follow, if any. */
  auth: string | undefined;
  schema: unknown;
  answer: (status: number, content: string) => void;
}

export interface HeldProvider {
  server: Server;
  /** The address the core is pointed at (without the path). */
  root: string;
  /** Every call that has arrived, answered or not. */
  calls: HeldCall[];
  /** The next call, as soon as it arrives. */
  next: () => Promise<HeldCall>;
  close: () => Promise<void>;
}

const textOf = (m: { content: unknown } | undefined) =>
  typeof m?.content === 'string' ? m.content : ((m?.content as Array<{ text?: string }>) ?? []).map((p) => p.text ?? '').join('\n');

/** Answers `path` only; with a key, a call without "Bearer <key>" is refused as a wrong key is. */
export function startHeldProvider(path: string, key?: string): Promise<HeldProvider> {
  const calls: HeldCall[] = [];
  const waiting: Array<(h: HeldCall) => void> = [];
  const queued: HeldCall[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const reply = (r: ServerResponse, status: number, body: unknown) => r.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body));
      if (key !== undefined && req.headers.authorization !== `Bearer ${key}`) return reply(res, 401, { error: { message: 'Incorrect API key provided.' } });
      if (req.url !== path) return reply(res, 404, { error: { message: 'not found' } });
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8')) as {
        messages: Array<{ role: string; content: unknown }>;
        response_format?: { json_schema?: { schema?: unknown } };
        stream?: boolean;
      };
      const user = body.messages.find((m) => m.role === 'user');
      const parts = typeof user?.content === 'string' ? [{ type: 'text', text: user.content }] : ((user?.content as Array<{ type: string; text?: string }>) ?? []);
      const held: HeldCall = {
        system: textOf(body.messages.find((m) => m.role === 'system')),
        prompt: textOf(user),
        texts: parts.filter((p) => p.type === 'text').map((p) => p.text ?? ''),
        images: parts.filter((p) => p.type === 'image_url').length,
        auth: req.headers.authorization,
        schema: body.response_format?.json_schema?.schema,
        answer: (status, content) => {
          if (status !== 200) return reply(res, status, { error: { message: content } });
          if (!body.stream) return reply(res, 200, { choices: [{ message: { role: 'assistant', content }, finish_reason: 'stop' }] });
          // A streamed call gets the whole answer as one delta.
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`);
          res.end('data: [DONE]\n\n');
        },
      };
      calls.push(held);
      const w = waiting.shift();
      if (w) w(held);
      else queued.push(held);
    });
  });
  const next = () => {
    const q = queued.shift();
    return q ? Promise.resolve(q) : new Promise<HeldCall>((resolve) => waiting.push(resolve));
  };
  const close = async () => {
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
  };
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, root: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, calls, next, close })),
  );
}
