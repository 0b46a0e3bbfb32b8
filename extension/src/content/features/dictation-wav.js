// The dictation upload's audio: the recorder's chunks at the capture rate become one 16 kHz
// mono 16-bit PCM WAV file, the format the helper's /transcribe reads. Pure functions.

export const TOVIK_DICTATION_TARGET_RATE = 16000;

export function mergeFloat32Chunks(chunks) {
  let total = 0;
  for (const chunk of chunks) total += chunk.length;
  const out = new Float32Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

// Block averaging: output sample k is the mean of the inputs from round(k * ratio) up to
// round((k + 1) * ratio). Returns the input itself when the output rate is not lower.
export function downsampleBuffer(samples, inputRate, outputRate) {
  if (outputRate >= inputRate) return samples;
  const ratio = inputRate / outputRate;
  const length = Math.round(samples.length / ratio);
  const out = new Float32Array(length);
  let from = 0;
  for (let k = 0; k < length; k += 1) {
    const to = Math.min(Math.round((k + 1) * ratio), samples.length);
    let sum = 0;
    for (let i = from; i < to; i += 1) sum += samples[i];
    out[k] = to > from ? sum / (to - from) : 0;
    from = to;
  }
  return out;
}

// Linear interpolation up to a higher rate: a capture below 16 kHz (the browser runs the
// context at the output device's rate, so a rare one) still reaches the helper at the rate
// the file claims.
export function upsampleBuffer(samples, inputRate, outputRate) {
  if (outputRate <= inputRate || !samples.length) return samples;
  const ratio = inputRate / outputRate;
  const length = Math.round(samples.length / ratio);
  const out = new Float32Array(length);
  const last = samples.length - 1;
  for (let k = 0; k < length; k += 1) {
    const at = k * ratio;
    const i = Math.min(Math.floor(at), last);
    const next = Math.min(i + 1, last);
    const frac = at - i;
    out[k] = samples[i] + (samples[next] - samples[i]) * frac;
  }
  return out;
}

export function resampleTo(samples, inputRate, outputRate) {
  const rate = Number(inputRate);
  if (!Number.isFinite(rate) || rate <= 0) throw new Error(`capture sample rate is not usable: ${inputRate}`);
  return rate > outputRate ? downsampleBuffer(samples, rate, outputRate) : upsampleBuffer(samples, rate, outputRate);
}

function writeText(view, offset, text) {
  for (let i = 0; i < text.length; i += 1) view.setUint8(offset + i, text.charCodeAt(i));
}

// RIFF/WAVE, PCM, one channel, 16 bits, little-endian; 44 + 2n bytes.
export function encodeWav(samples, sampleRate) {
  const n = samples.length;
  const buffer = new ArrayBuffer(44 + 2 * n);
  const view = new DataView(buffer);
  writeText(view, 0, 'RIFF');
  view.setUint32(4, 36 + 2 * n, true);
  writeText(view, 8, 'WAVE');
  writeText(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  writeText(view, 36, 'data');
  view.setUint32(40, 2 * n, true);
  for (let i = 0; i < n; i += 1) {
    const s = Math.max(-1, Math.min(1, Number(samples[i]) || 0));
    view.setInt16(44 + 2 * i, Math.trunc(s < 0 ? s * 0x8000 : s * 0x7fff), true);
  }
  return buffer;
}

// The upload body from the recorder's chunks at the capture rate.
export function dictationWav(chunks, inputRate) {
  const samples = resampleTo(mergeFloat32Chunks(chunks), inputRate, TOVIK_DICTATION_TARGET_RATE);
  return encodeWav(samples, TOVIK_DICTATION_TARGET_RATE);
}
