// A local HTTPS server that answers for every chat host with a small mock chat page. The
// page records the keys it sees on window.__mock for the test.
import https from 'node:https';

export const SITES_PORT = 8443;

export function mockChatPage(host, pathname) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Mock chat ${host}${pathname}</title></head>
<body>
<main>
  <div data-message-author-role="assistant">A mock reply.</div>
  <textarea id="prompt-textarea" rows="3" cols="60"></textarea>
</main>
<script>
  window.__mock = { keys: [] };
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => window.__mock.keys.push(type + ':' + e.key));
    document.addEventListener(type, (e) => window.__mock.keys.push('doc-' + type + ':' + e.key));
  }
</script>
</body></html>`;
}

// A test may serve pages of its own (host, pathname) => HTML or null; null falls back to
// the default mock page.
let pageProvider = null;
export function serveChatPages(provider) {
  pageProvider = provider;
}

export function startChatSites({ key, cert }) {
  const server = https.createServer({ key, cert }, (req, res) => {
    const host = String(req.headers.host || '').replace(/:\d+$/, '');
    const { pathname } = new URL(req.url, `https://${host}`);
    if (pathname === '/favicon.ico') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end((pageProvider && pageProvider(host, pathname)) || mockChatPage(host, pathname));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(SITES_PORT, '127.0.0.1', () => resolve(server));
  });
}
