// The channel between the content script and the background worker for helper requests.
// A chat page cannot reach 127.0.0.1 itself (the browser's local network protection blocks
// public pages), so the page opens a port per request and the worker makes the HTTP call.
//
// page -> worker: { kind: 'request', url, method, headers, cache, keepalive, mode, bodyKind, text, size }
//                 then, for bodyKind 'binary', { kind: 'chunk', data: base64 }... { kind: 'end' }
//                 { kind: 'abort' } at any time
// worker -> page: { kind: 'response', status, statusText, ok, type, headers, body }
//                 or { kind: 'error', name, message }
export const BRIDGE_PORT_NAME = 'tovik-helper-request';

// Runtime messages are serialised as JSON, so binary bodies travel as base64 pieces.
export const BRIDGE_CHUNK_BYTES = 512 * 1024;

export function bytesToBase64(bytes) {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
