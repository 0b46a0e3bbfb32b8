// The dictation recorder worklet. The same code ships twice: as the packaged file
// dictation-worklet.js (loaded from the extension's URL) and as this text, which the content
// script loads through a Blob URL when the file cannot be loaded.
import { PRODUCT_VERSION_NAME } from '../shared/version.js';

export const TOVIK_AUDIO_WORKLET_MODULE_SOURCE = `class AiSayvoRecorderProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    const channel = input && input[0];
    if (channel && channel.length) {
      const copy = new Float32Array(channel);
      this.port.postMessage(copy, [copy.buffer]);
    }
    return true;
  }
}
registerProcessor('ai-sayvo-recorder', AiSayvoRecorderProcessor);
`;

export const WORKLET_FILE_HEADER = `// Tovik AI Sayvo dictation recorder worklet, version ${PRODUCT_VERSION_NAME}\n`;
