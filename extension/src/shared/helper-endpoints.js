// The local helper's address and paths. Only the background service worker talks to it;
// the content script names these URLs and the worker checks every request against them.
export const HELPER_ORIGIN = 'http://127.0.0.1:5055';
export const HELPER_HOST_PERMISSION = `${HELPER_ORIGIN}/*`;

export const SPEAKER_URL = `${HELPER_ORIGIN}/speak`;
export const STOP_URL = `${HELPER_ORIGIN}/stop`;
export const TRANSCRIBE_URL = `${HELPER_ORIGIN}/transcribe`;
export const TOVIK_LANGUAGE_ENDPOINT = `${HELPER_ORIGIN}/language`;
export const PLAYBACK_STATUS_URL = `${HELPER_ORIGIN}/playback-status`;
export const HEALTH_URL = `${HELPER_ORIGIN}/health`;

// What a page may ask the worker to send, by path: anything else is refused.
export const HELPER_ROUTES = Object.freeze({
  '/health': ['GET'],
  '/language': ['GET', 'POST'],
  '/playback-status': ['GET'],
  '/stop': ['POST'],
  '/speak': ['POST'],
  '/transcribe': ['POST'],
});

// The largest dictation upload the helper accepts (30 MiB).
export const MAX_TRANSCRIBE_BYTES = 31457280;
