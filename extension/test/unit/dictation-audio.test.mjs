import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  dictationWav, downsampleBuffer, encodeWav, mergeFloat32Chunks, upsampleBuffer,
} from '../../src/content/features/dictation-wav.js';
import {
  HF_SILENCE_KEY, clampSilenceDelay, gateChunk, readSilenceDelay, resetGate, rootMeanSquare,
} from '../../src/content/features/chunk-gate.js';

test('encodeWav: the three-sample file, header and clamped, truncated samples', () => {
  const buffer = encodeWav(new Float32Array([1.0, -1.0, 0.5]), 16000);
  const view = new DataView(buffer);
  const text = (at) => String.fromCharCode(...new Uint8Array(buffer, at, 4));
  assert.equal(buffer.byteLength, 50);
  assert.deepEqual([text(0), text(8), text(12), text(36)], ['RIFF', 'WAVE', 'fmt ', 'data']);
  assert.deepEqual([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)], [42, 16, 1, 1]);
  assert.deepEqual([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)], [16000, 32000, 2, 16]);
  assert.equal(view.getUint32(40, true), 6);
  assert.deepEqual([0, 1, 2].map((i) => view.getInt16(44 + 2 * i, true)), [32767, -32768, 16383]);
  const clamped = new DataView(encodeWav(new Float32Array([3, -7, -0.5, NaN]), 16000));
  assert.deepEqual([0, 1, 2, 3].map((i) => clamped.getInt16(44 + 2 * i, true)), [32767, -32768, -16384, 0]);
});

test('downsampling: 48 kHz means of three, 44.1 kHz blocks of two or three, same rate returned as is', () => {
  const six = new Float32Array([0.3, 0.6, 0.9, -0.3, 0, 0.3]);
  const two = downsampleBuffer(six, 48000, 16000);
  assert.equal(two.length, 2);
  assert.ok(Math.abs(two[0] - 0.6) < 1e-6 && Math.abs(two[1] - 0) < 1e-6);
  assert.equal(downsampleBuffer(six, 16000, 16000), six);

  const n = 44100;
  const ramp = Float32Array.from({ length: n }, (_, i) => i);
  const out = downsampleBuffer(ramp, 44100, 16000);
  assert.equal(out.length, 16000);
  // Each output is the mean of its block: recover the block sizes from consecutive means.
  const ratio = 44100 / 16000;
  const sizes = new Set();
  for (let k = 0; k < 200; k += 1) {
    const from = Math.round(k * ratio);
    const to = Math.round((k + 1) * ratio);
    sizes.add(to - from);
    assert.ok(Math.abs(out[k] - (from + to - 1) / 2) < 1e-3, `sample ${k}`);
  }
  assert.deepEqual([...sizes].sort(), [2, 3]);
});

test('a capture below 16 kHz is brought up to 16 kHz, never labelled with a rate it does not have', () => {
  const eight = new Float32Array([0, 0.5, 1, 0.5]);
  const up = upsampleBuffer(eight, 8000, 16000);
  assert.deepEqual([...up], [0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.5]);
  const wav = new DataView(dictationWav([eight], 8000));
  assert.equal(wav.getUint32(24, true), 16000);
  assert.equal(wav.getUint32(40, true), 2 * 8, 'twice the samples: the audio lasts as long as it did');
  assert.throws(() => dictationWav([eight], 0), /capture sample rate is not usable/);
});

test('dictationWav merges the chunks in order and writes 16 kHz mono 16-bit', () => {
  const a = new Float32Array(480).fill(0.25);
  const b = new Float32Array(480).fill(-0.25);
  assert.deepEqual([...mergeFloat32Chunks([new Float32Array([1, 2]), new Float32Array([3])])], [1, 2, 3]);
  const view = new DataView(dictationWav([a, b], 48000));
  assert.equal(view.byteLength, 44 + 2 * 320);
  assert.equal(view.getInt16(44, true), Math.trunc(0.25 * 32767));
  assert.equal(view.getInt16(44 + 2 * 319, true), Math.trunc(-0.25 * 32768));
});

// The gate at 48 kHz with 10 ms chunks (480 samples).
const RATE = 48000;
const CHUNK = 480;
const loud = () => new Float32Array(CHUNK).fill(0.1);
const quiet = () => new Float32Array(CHUNK).fill(0.001);
const session = () => {
  const s = {};
  resetGate(s);
  return s;
};

// Feeds chunks ("v" voiced, "q" quiet) and collects what the recorder would keep.
function feed(s, pattern, silenceMs = 2500) {
  const kept = [];
  let stopAt = -1;
  pattern.forEach((kind, i) => {
    const chunk = kind === 'v' ? loud() : quiet();
    chunk[0] = i * 1e-6; // marks the chunk's position without changing its level
    const verdict = gateChunk(s, chunk, RATE, silenceMs);
    if (verdict.lead) kept.push(...verdict.lead);
    if (verdict.retain) kept.push(chunk);
    if (verdict.stop && stopAt < 0) stopAt = i;
  });
  return { kept, stopAt };
}

const times = (n, kind) => Array(n).fill(kind);
const at = (chunk) => Math.round(chunk[0] * 1e6);

test('the chunk gate: 150 ms of speech never confirms, alternating chunks never reach 180 ms', () => {
  assert.ok(rootMeanSquare(loud()) >= 0.018 && rootMeanSquare(quiet()) < 0.018);
  const short = session();
  const r1 = feed(short, [...times(15, 'v'), ...times(400, 'q')]);
  assert.equal(short.heard, false);
  assert.deepEqual(r1.kept, []);
  assert.equal(r1.stopAt, -1);
  const alternating = session();
  const r2 = feed(alternating, times(600, null).map((_, i) => (i % 2 ? 'q' : 'v')));
  assert.equal(alternating.heard, false);
  assert.deepEqual(r2.kept, []);
});

test('the chunk gate: confirmation keeps the lead-in, the silence delay ends the utterance', () => {
  const s = session();
  // 1 s of quiet, 0.5 s speech, then quiet.
  const pattern = [...times(100, 'q'), ...times(50, 'v'), ...times(300, 'q')];
  const { kept, stopAt } = feed(s, pattern, 2500);
  assert.equal(s.heard, true);
  // Confirmed on the 18th voiced chunk (index 117): the lead-in holds 0.6 s ending there.
  const first = at(kept[0]);
  assert.equal(first, 117 - 59, 'the lead-in reaches 0.6 s back');
  assert.ok(kept.some((c) => at(c) === 100), 'the first syllable is kept');
  // Every chunk after confirmation is kept, in order, until the stop.
  const positions = kept.map(at);
  assert.deepEqual(positions, Array.from({ length: positions.length }, (_, i) => first + i));
  // 2.5 s after the last voiced chunk (index 149): 250 quiet chunks.
  assert.equal(stopAt, 149 + 250);

  const shorter = session();
  assert.equal(feed(shorter, pattern, 1000).stopAt, 149 + 100, 'a changed delay applies');
});

test('the stored silence delay: clamped, defaulted, storage failures ignored', () => {
  const cases = [['700', 1000], ['9000', 5000], ['1500', 1500], ['3200', 3200], [null, 2500], ['', 2500], ['abc', 2500], ['0', 2500]];
  for (const [stored, want] of cases) {
    assert.equal(readSilenceDelay({ get: (k) => (k === HF_SILENCE_KEY ? stored : null) }), want, String(stored));
  }
  assert.equal(readSilenceDelay({ get: () => { throw new Error('denied'); } }), 2500);
  assert.equal(clampSilenceDelay(12000), 5000);
});
