// The helper's stop, as both the page and the background worker send it. The first request
// reads the answer; when it cannot (the helper is starting or the answer was refused), an
// opaque no-cors request still reaches the helper, which stops on any POST to /stop.
import { STOP_URL } from './helper-endpoints.js';

const STOP_INIT = Object.freeze({ method: 'POST', cache: 'no-store', keepalive: true });

export function sendStop(fetchFn, signal) {
  return fetchFn(STOP_URL, signal ? { ...STOP_INIT, signal } : { ...STOP_INIT });
}

export function sendOpaqueStop(fetchFn) {
  return fetchFn(STOP_URL, { ...STOP_INIT, mode: 'no-cors' });
}

// Resolves null when the first request was answered (and, with fallbackOnErrorStatus,
// answered with success); otherwise sends the opaque request and resolves the first
// request's failure. A failure of the opaque request itself rejects.
export async function postStop(fetchFn, { fallbackOnErrorStatus = false } = {}) {
  let failure;
  try {
    const res = await sendStop(fetchFn);
    if (!fallbackOnErrorStatus || res.ok) return null;
    failure = new Error(`stop returned HTTP ${res.status}`);
  } catch (err) {
    failure = err;
  }
  await sendOpaqueStop(fetchFn);
  return failure;
}
