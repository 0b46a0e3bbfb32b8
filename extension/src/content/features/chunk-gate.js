// Voice Mode's end-of-speech test, chunk by chunk: which audio the recorder keeps, when
// speech is confirmed, and when the silence after it ends the utterance. Pure: the session
// record carries the counters, the caller acts on the verdict.

export const HF_VOICED_LEVEL = 0.018;
export const HF_CONFIRM_MS = 180;
export const HF_LEAD_SECONDS = 0.6;
export const HF_SILENCE_KEY = 'tovik-hf-silence-ms';
export const HF_SILENCE_DEFAULT_MS = 2500;
export const HF_SILENCE_MIN_MS = 1000;
export const HF_SILENCE_MAX_MS = 5000;
export const HF_SILENCE_OPTIONS = Object.freeze([1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000]);

export function clampSilenceDelay(value) {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return HF_SILENCE_DEFAULT_MS;
  return Math.min(HF_SILENCE_MAX_MS, Math.max(HF_SILENCE_MIN_MS, n));
}

// storage: get(key) returning text or null (a storage error reads as nothing stored).
export function readSilenceDelay(storage) {
  try {
    const stored = storage.get(HF_SILENCE_KEY);
    if (stored === null || stored === undefined || String(stored).trim() === '') return HF_SILENCE_DEFAULT_MS;
    return clampSilenceDelay(String(stored).trim());
  } catch {
    return HF_SILENCE_DEFAULT_MS;
  }
}

export function rootMeanSquare(chunk) {
  if (!chunk.length) return 0;
  let sum = 0;
  for (let i = 0; i < chunk.length; i += 1) sum += chunk[i] * chunk[i];
  return Math.sqrt(sum / chunk.length);
}

// Resets the counters for a new listening phase.
export function resetGate(session) {
  session.voiced = 0;
  session.quiet = 0;
  session.heard = false;
  session.lead = [];
}

// One chunk of a listening session. Returns { retain, lead, stop }: retain, whether the
// recorder appends this chunk; lead, the buffered chunks (this one among them) to append
// when speech is confirmed by it; stop, whether the silence delay has just been reached.
export function gateChunk(session, chunk, sampleRate, silenceMs) {
  const ms = (chunk.length / sampleRate) * 1000;
  const voiced = rootMeanSquare(chunk) >= HF_VOICED_LEVEL;
  if (!session.heard) {
    session.lead.push(new Float32Array(chunk));
    let held = session.lead.reduce((n, c) => n + c.length, 0);
    while (held > HF_LEAD_SECONDS * sampleRate && session.lead.length > 1) held -= session.lead.shift().length;
    session.voiced = voiced ? session.voiced + ms : Math.max(0, session.voiced - ms);
    if (session.voiced < HF_CONFIRM_MS) return { retain: false, lead: null, stop: false };
    session.heard = true;
    const lead = session.lead;
    session.lead = [];
    session.quiet = 0;
    return { retain: false, lead, stop: false };
  }
  session.quiet = voiced ? 0 : session.quiet + ms;
  return { retain: true, lead: null, stop: session.quiet >= silenceMs };
}
