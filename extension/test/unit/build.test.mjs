import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildExtension } from '../../build.mjs';
import { buildManifest } from '../../src/shared/manifest.js';
import { TOVIK_AUDIO_WORKLET_MODULE_SOURCE, WORKLET_FILE_HEADER } from '../../src/worklet/recorder-source.js';

const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../assets');

test('the built folder holds the manifest, the four scripts, the manual, the settings page and the product icons', async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tovik-build-'));
  try {
    const out = await buildExtension(path.join(dir, 'sayvo-extension'));
    assert.deepEqual(readdirSync(out).sort(), ['background.js', 'content.js', 'dictation-worklet.js', 'icons', 'manifest.json', 'manual.html', 'options.html', 'options.js']);
    assert.deepEqual(JSON.parse(readFileSync(path.join(out, 'manifest.json'), 'utf8')), buildManifest());
    assert.equal(readFileSync(path.join(out, 'dictation-worklet.js'), 'utf8'), WORKLET_FILE_HEADER + TOVIK_AUDIO_WORKLET_MODULE_SOURCE);
    for (const size of [16, 32, 48, 128]) {
      assert.ok(readFileSync(path.join(out, 'icons', `icon${size}.png`)).equals(readFileSync(path.join(assets, `icon${size}.png`))));
    }
    // Classic scripts: one closed scope each, no module syntax left.
    for (const script of ['background.js', 'content.js', 'options.js']) {
      const text = readFileSync(path.join(out, script), 'utf8');
      assert.match(text, /^\(\(\) => \{/);
      assert.doesNotMatch(text, /^\s*(import|export)\s/m);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the recorder worklet posts a copy of the first channel and stays alive', () => {
  let registered;
  const posted = [];
  class AudioWorkletProcessor {
    constructor() {
      this.port = { postMessage: (data, transfer) => posted.push([data, transfer]) };
    }
  }
  const registerProcessor = (name, cls) => {
    registered = [name, cls];
  };
  new Function('AudioWorkletProcessor', 'registerProcessor', TOVIK_AUDIO_WORKLET_MODULE_SOURCE)(AudioWorkletProcessor, registerProcessor);
  assert.equal(registered[0], 'ai-sayvo-recorder');
  assert.equal(registered[1].name, 'AiSayvoRecorderProcessor');
  const processor = new registered[1]();
  const channel = new Float32Array([0.5, -0.25]);
  assert.equal(processor.process([[channel]]), true);
  assert.equal(processor.process([[]]), true);
  assert.equal(processor.process([[new Float32Array(0)]]), true);
  assert.equal(posted.length, 1);
  const [copy, transfer] = posted[0];
  assert.deepEqual(Array.from(copy), [0.5, -0.25]);
  assert.notEqual(copy, channel);
  assert.deepEqual(transfer, [copy.buffer]);
});
