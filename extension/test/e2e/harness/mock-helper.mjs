// A small stand-in for the helper's wire protocol, used only by the bridge tests: it
// records each request (origin, headers, body size and digest) and answers in the helper's
// JSON shape. "/transcribe" with X-TOVIK-Language "hold" never answers, so a test can abort it.
// `state.model`, when a test sets it, is the speech model's state that "/health" reports.
import { createHash } from 'node:crypto';
import http from 'node:http';

export function startMockHelper(port = 5055) {
  const requests = [];
  const state = { model: null };
  const server = http.createServer((req, res) => {
    const chunks = [];
    const record = { method: req.method, path: req.url, origin: req.headers.origin, headers: req.headers, aborted: false };
    requests.push(record);
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      record.size = body.length;
      record.sha256 = createHash('sha256').update(body).digest('hex');
      record.text = body.length <= 4096 ? body.toString('utf8') : '';
      if (req.method === 'POST' && req.url === '/transcribe' && req.headers['x-tovik-language'] === 'hold') {
        res.on('close', () => {
          record.aborted = !res.writableEnded;
        });
        return;
      }
      const answer = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'GET' && req.url === '/health') {
        answer(200, { ok: true, service: 'AI Sayvo', tts: true, dictation: true, ...(state.model ? { model: state.model } : {}) });
      } else if (req.method === 'GET' && req.url === '/language') answer(200, { ok: true, language: 'auto' });
      else if (req.method === 'POST' && req.url === '/transcribe') answer(200, { ok: true, text: `${record.size} ${record.sha256}`, backend: 'whisper' });
      else if (req.method === 'POST' && req.url === '/stop') answer(200, { ok: true, stopped: true });
      else if (req.method === 'POST' && req.url === '/speak') answer(200, { ok: true });
      else answer(404, { ok: false, error: 'Not found' });
    });
  });
  server.requestTimeout = 0;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, requests, state }));
  });
}
