// fetch() for the local helper, carried by the background worker: the chat page itself may
// not reach 127.0.0.1. Callers get what fetch gives them: a response with status, ok and
// json(), a TypeError when the request could not be made, the signal's reason on abort.
import {
  BRIDGE_CHUNK_BYTES, BRIDGE_PORT_NAME, bytesToBase64,
} from '../../shared/bridge-protocol.js';

export class HelperResponse {
  constructor({ status, statusText, ok, type, headers, body }, url) {
    this.status = status;
    this.statusText = statusText || '';
    this.ok = Boolean(ok);
    this.type = type || 'basic';
    this.url = url;
    this.headers = new Headers(Array.isArray(headers) ? headers : []);
    this.bodyText = typeof body === 'string' ? body : '';
    this.bodyUsed = false;
  }

  async text() {
    this.bodyUsed = true;
    return this.bodyText;
  }

  async json() {
    return JSON.parse(await this.text());
  }
}

function headersObject(headers) {
  const out = {};
  if (!headers) return out;
  new Headers(headers).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}

async function bodyBytes(body) {
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  if (typeof Blob !== 'undefined' && body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  return null;
}

function abortReason(signal) {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

// runtime: the extension's runtime object (chrome.runtime); passed in for testing.
export function createHelperFetch(getRuntime) {
  return async function helperFetch(url, options = {}) {
    const signal = options.signal;
    if (signal && signal.aborted) throw abortReason(signal);

    const request = {
      kind: 'request',
      url: String(url),
      method: options.method || 'GET',
      headers: headersObject(options.headers),
      keepalive: options.keepalive === true,
      bodyKind: 'none',
    };
    if (options.cache !== undefined) request.cache = options.cache;
    if (options.mode !== undefined) request.mode = options.mode;
    let bytes = null;
    if (options.body !== undefined && options.body !== null) {
      bytes = await bodyBytes(options.body);
      if (bytes) {
        request.bodyKind = 'binary';
        request.size = bytes.length;
      } else {
        request.bodyKind = 'text';
        request.text = String(options.body);
      }
    }
    if (signal && signal.aborted) throw abortReason(signal);

    const runtime = getRuntime();
    if (!runtime || typeof runtime.connect !== 'function') {
      throw new Error('Extension context invalidated: the extension runtime is unavailable.');
    }
    // Throws "Extension context invalidated." after the extension was reloaded.
    const port = runtime.connect({ name: BRIDGE_PORT_NAME });

    return new Promise((resolve, reject) => {
      let settled = false;
      const finish = (fn, value) => {
        if (settled) return;
        settled = true;
        if (signal) signal.removeEventListener('abort', onAbort);
        fn(value);
      };
      function onAbort() {
        try {
          port.postMessage({ kind: 'abort' });
          port.disconnect();
        } catch {
          // the worker is gone already
        }
        finish(reject, abortReason(signal));
      }
      if (signal) signal.addEventListener('abort', onAbort, { once: true });

      port.onMessage.addListener((message) => {
        if (!message || typeof message !== 'object') return;
        if (message.kind === 'response') {
          finish(resolve, new HelperResponse(message, request.url));
        } else if (message.kind === 'error') {
          const err = message.name === 'AbortError'
            ? new DOMException(message.message, 'AbortError')
            : new TypeError(message.message || 'Failed to fetch');
          finish(reject, err);
        }
      });
      port.onDisconnect.addListener(() => {
        const detail = runtime.lastError && runtime.lastError.message;
        finish(reject, new TypeError(`Failed to fetch: the extension's background service did not answer${detail ? ` (${detail})` : ''}`));
      });

      try {
        port.postMessage(request);
        if (bytes) {
          for (let offset = 0; offset < bytes.length && !settled; offset += BRIDGE_CHUNK_BYTES) {
            port.postMessage({ kind: 'chunk', data: bytesToBase64(bytes.subarray(offset, offset + BRIDGE_CHUNK_BYTES)) });
          }
          if (!settled) port.postMessage({ kind: 'end' });
        }
      } catch (err) {
        finish(reject, err);
      }
    });
  };
}
