// Makes the content script's helper requests from the worker, which holds the host
// permission for the helper. Only the helper's own endpoints can be reached this way: the
// worker is not a general proxy for pages.
import { BRIDGE_PORT_NAME, base64ToBytes } from '../shared/bridge-protocol.js';
import { HELPER_ORIGIN, HELPER_ROUTES } from '../shared/helper-endpoints.js';

const REQUEST_OPTIONS = {
  cache: ['default', 'no-store', 'reload', 'no-cache', 'force-cache', 'only-if-cached'],
  mode: ['cors', 'no-cors', 'same-origin'],
};

// Returns the fetch options for an allowed request, or an error text.
export function checkHelperRequest(request) {
  if (!request || typeof request.url !== 'string') return { error: 'helper request without a url' };
  let url;
  try {
    url = new URL(request.url);
  } catch {
    return { error: `helper request url does not parse: ${request.url}` };
  }
  const method = typeof request.method === 'string' ? request.method.toUpperCase() : 'GET';
  const allowed = Object.hasOwn(HELPER_ROUTES, url.pathname) ? HELPER_ROUTES[url.pathname] : null;
  if (url.origin !== HELPER_ORIGIN || url.href !== `${HELPER_ORIGIN}${url.pathname}` || !allowed) {
    return { error: `not a helper endpoint: ${request.url}` };
  }
  if (!allowed.includes(method)) return { error: `method ${method} not allowed for ${url.pathname}` };
  const init = { method, keepalive: request.keepalive === true };
  for (const [name, values] of Object.entries(REQUEST_OPTIONS)) {
    if (request[name] !== undefined) {
      if (!values.includes(request[name])) return { error: `bad ${name} option: ${request[name]}` };
      init[name] = request[name];
    }
  }
  const headers = {};
  if (request.headers && typeof request.headers === 'object') {
    for (const [name, value] of Object.entries(request.headers)) {
      if (typeof value !== 'string') return { error: `header ${name} is not text` };
      headers[name] = value;
    }
  }
  init.headers = headers;
  return { url: url.href, init };
}

function errorReply(err) {
  return {
    kind: 'error',
    name: (err && err.name) || 'Error',
    message: (err && err.message) || String(err),
  };
}

export function createHelperBridge({ fetchFn, extensionId }) {
  function onConnect(port) {
    if (!port || port.name !== BRIDGE_PORT_NAME) return;
    const sender = port.sender || {};
    if (sender.id !== extensionId || !sender.tab) {
      port.disconnect();
      return;
    }

    const controller = new AbortController();
    let request = null;
    let chunks = [];
    let received = 0;
    let finished = false;
    let keepalive = false;

    const reply = (message) => {
      if (finished) return;
      finished = true;
      try {
        port.postMessage(message);
        port.disconnect();
      } catch {
        // the page went away; nothing to tell
      }
    };

    async function send() {
      const checked = checkHelperRequest(request);
      if (checked.error) {
        reply({ kind: 'error', name: 'TypeError', message: checked.error });
        return;
      }
      const { url, init } = checked;
      if (request.bodyKind === 'text') {
        init.body = String(request.text ?? '');
      } else if (request.bodyKind === 'binary') {
        const body = new Uint8Array(received);
        let offset = 0;
        for (const piece of chunks) {
          body.set(piece, offset);
          offset += piece.length;
        }
        chunks = [];
        init.body = body;
      }
      init.signal = controller.signal;
      try {
        const res = await fetchFn(url, init);
        const body = res.type === 'opaque' ? '' : await res.text();
        reply({
          kind: 'response',
          status: res.status,
          statusText: res.statusText,
          ok: res.ok,
          type: res.type,
          headers: [...res.headers.entries()],
          body,
        });
      } catch (err) {
        reply(errorReply(err));
      }
    }

    port.onMessage.addListener((message) => {
      if (finished || !message || typeof message !== 'object') return;
      try {
        if (message.kind === 'abort') {
          controller.abort();
          finished = true;
        } else if (message.kind === 'request' && !request) {
          request = message;
          keepalive = request.keepalive === true;
          if (request.bodyKind !== 'binary') send();
        } else if (message.kind === 'chunk' && request && request.bodyKind === 'binary') {
          const piece = base64ToBytes(String(message.data));
          chunks.push(piece);
          received += piece.length;
        } else if (message.kind === 'end' && request && request.bodyKind === 'binary') {
          if (received !== request.size) {
            reply({ kind: 'error', name: 'TypeError', message: `incomplete request body: ${received} of ${request.size} bytes` });
          } else {
            send();
          }
        }
      } catch (err) {
        reply(errorReply(err));
      }
    });

    // A page that goes away cancels its request, as the page's own fetch would be cancelled;
    // keep-alive requests (the stops) outlive the page.
    port.onDisconnect.addListener(() => {
      if (!finished && !keepalive) controller.abort();
      finished = true;
    });
  }

  return { onConnect };
}
