// Speech probability of every 512-sample window of 16 kHz float32 files, computed by
// ONNX Runtime on the published model file itself: the reference the C++ port is
// tested against. Usage: node reference_probs.mjs <model.onnx> <out.json> <in.f32>...
import { readFileSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';
import * as ort from 'onnxruntime-web';

const [modelPath, outPath, ...inputs] = process.argv.slice(2);
ort.env.wasm.numThreads = 1;
const session = await ort.InferenceSession.create(readFileSync(modelPath));
const window = 512;
const context = 64;
const result = {};
for (const input of inputs) {
  const bytes = readFileSync(input);
  const audio = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  // Padded up to whole windows, a full window added when already whole, as the filter does.
  const padded = new Float32Array(audio.length + window - (audio.length % window));
  padded.set(audio);
  let state = new ort.Tensor('float32', new Float32Array(2 * 128), [2, 1, 128]);
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  const probs = [];
  for (let start = 0; start < padded.length; start += window) {
    const x = new Float32Array(context + window);
    if (start > 0) x.set(padded.subarray(start - context, start), 0);
    x.set(padded.subarray(start, start + window), context);
    const out = await session.run({ input: new ort.Tensor('float32', x, [1, context + window]), state, sr });
    probs.push(out.output.data[0]);
    state = out.stateN;
  }
  result[basename(input)] = probs;
}
writeFileSync(outPath, JSON.stringify(result));
