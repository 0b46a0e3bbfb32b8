// A chat page with a microphone for the dictation and Voice Mode tests: the real prompt
// discovery, page reader, submission, helper client, recorder and Voice Mode on a jsdom
// page; a fake clock drives every timer; the audio graph and the microphone are stand-ins
// that let the test push 10 ms chunks at 48 kHz; the helper answers through a scripted
// fetch.
import { sitePage } from './layout.mjs';
import { fakeClock } from './clock.mjs';
import { createPromptInput } from '../../src/content/prompt/prompt-input.js';
import { createSubmission } from '../../src/content/prompt/submission.js';
import { createPageReader } from '../../src/content/connectors/start.js';
import { findSite } from '../../src/content/sites/registry.js';
import { createBus } from '../../src/content/core/bus.js';
import { createHelperClient } from '../../src/content/helper/helper-client.js';
import { createVoiceMode, createVoiceSession } from '../../src/content/features/voice-mode.js';
import { createDictation } from '../../src/content/features/dictation.js';
import { createDictationIndicator } from '../../src/content/features/dictation-indicator.js';
import { createContextWatch } from '../../src/content/features/context-watch.js';

export const RATE = 48000;
export const CHUNK = 480;

export const voiced = () => new Float32Array(CHUNK).fill(0.1);
export const silent = () => new Float32Array(CHUNK).fill(0.001);

export function jsonResponse(body, status = 200) {
  return { status, ok: status >= 200 && status < 300, json: async () => body };
}

// transcribe: (call) => response or throws; playbackStatus: () => body or throws; health: () => the
// /health body (without it /health is not answered).
export function voiceRig({
  url = 'https://chat.deepseek.com/a/chat/s/one', body = '<main><form><textarea id="chat-input"></textarea></form></main>',
  transcribe = () => jsonResponse({ ok: true, text: 'hello world' }), playbackStatus = () => ({ running: false, exit_code: 0 }),
  storage = null, holdMic = false, language = 'en', workletFails = false, micError = null, health = null,
  speculate = true,
} = {}) {
  const win = sitePage(url, `<!doctype html><html><body>${body}</body></html>`).dom.window;
  const clock = fakeClock();
  Object.assign(win, {
    setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
  });
  const rig = {
    win, clock, calls: [], alerts: [], messages: [], nodes: [], contexts: [], tracksStopped: 0, modules: [],
    micRelease: null,
  };

  async function helperFetch(target, init = {}) {
    const call = { url: String(target), ...init };
    rig.calls.push(call);
    if (init.signal && init.signal.aborted) throw init.signal.reason;
    if (call.url.endsWith('/stop')) return jsonResponse({ ok: true });
    if (call.url.endsWith('/transcribe')) return transcribe(call);
    if (call.url.endsWith('/playback-status')) return jsonResponse(playbackStatus());
    if (call.url.endsWith('/health') && health) return jsonResponse(health());
    throw new TypeError(`unexpected request ${call.url}`);
  }
  const runtime = {
    id: 'test',
    sendMessage: (m) => {
      rig.messages.push(m.type);
      return Promise.resolve();
    },
    getURL: (p) => `chrome-extension://test/${p}`,
  };

  const stream = { getTracks: () => [{ stop: () => { rig.tracksStopped += 1; } }] };
  const mediaDevices = {
    getUserMedia(constraints) {
      rig.constraints = constraints;
      if (micError) return Promise.reject(micError);
      if (!holdMic) return Promise.resolve(stream);
      return new Promise((resolve) => {
        rig.micRelease = () => resolve(stream);
      });
    },
  };
  const graphNode = () => ({ connect() {}, disconnect() {} });
  class FakeAudioContext {
    constructor() {
      this.sampleRate = RATE;
      this.state = 'running';
      this.destination = graphNode();
      this.audioWorklet = {
        addModule: async (moduleUrl) => {
          rig.modules.push(moduleUrl);
          if (workletFails === true || (typeof workletFails === 'function' && workletFails(moduleUrl))) throw new Error('module refused');
        },
      };
      rig.contexts.push(this);
    }

    createMediaStreamSource() {
      return graphNode();
    }

    createGain() {
      return { ...graphNode(), gain: { value: 1 } };
    }

    async close() {
      this.state = 'closed';
    }
  }
  win.AudioWorkletNode = class {
    constructor(context, name, options) {
      this.name = name;
      this.options = options;
      this.port = { onmessage: null, close() {} };
      rig.nodes.push(this);
    }

    connect() {}

    disconnect() {}
  };

  const site = findSite(new URL(url).hostname);
  const bus = createBus();
  const voiceSession = createVoiceSession();
  const prompt = createPromptInput({ window: win, site, alert: (m) => rig.alerts.push(m) });
  const page = createPageReader({ window: win, site, voiceSession, findPromptInput: prompt.findPromptInput });
  const sleep = (ms) => new Promise((r) => { win.setTimeout(r, ms); });
  const submission = createSubmission({ window: win, site, prompt, page, bus, sleep, alert: (m) => rig.alerts.push(m) });
  const client = createHelperClient({ window: win, helperFetch, runtime });
  const controller = new win.AbortController();
  const indicator = createDictationIndicator({ window: win });
  let voiceMode = null;
  // The extension's reload, as the tab sees it: the runtime loses its id.
  rig.unloadExtension = () => {
    delete runtime.id;
  };
  const watch = createContextWatch({
    window: win, getRuntime: () => runtime, lifetime: controller, indicator, onLost: () => voiceMode.hfEnd('extension updated'),
  });
  const dictation = createDictation({
    window: win, client, prompt, runtime, getLanguage: () => language, alert: (m) => rig.alerts.push(m),
    now: clock.now, mediaDevices, AudioContextClass: FakeAudioContext, indicator,
    contextAlive: watch.alive, onContextLost: watch.contextLost, speculate,
  });
  voiceMode = createVoiceMode({
    window: win, bus, voiceSession, site, prompt, page, submission, client, recorder: dictation, storage, now: clock.now, sleep,
  });
  dictation.bindVoiceMode(voiceMode);
  rig.micStates = [];
  dictation.setMicPainter((mode) => rig.micStates.push(mode));
  rig.painted = [];
  bus.on('voice-changed', 'test', ({ label }) => rig.painted.push(label));
  voiceMode.start(controller.signal);
  dictation.start(controller.signal);
  Object.assign(rig, { site, bus, prompt, page, submission, client, dictation, voiceMode, voiceSession, watch, signal: controller.signal });

  rig.settle = async (rounds = 6) => {
    for (let i = 0; i < rounds; i += 1) await new Promise((r) => setImmediate(r));
  };
  // Advances the clock in steps, letting promises settle after each.
  rig.run = async (ms, step = 10) => {
    for (let t = 0; t < ms; t += step) {
      clock.advance(Math.min(step, ms - t));
      await rig.settle(2);
    }
    await rig.settle();
  };
  // Pushes chunks ("v" voiced, "q" quiet, 10 ms each) into the running recorder.
  rig.speak = async (pattern) => {
    for (const kind of pattern) {
      const node = rig.nodes.at(-1);
      if (node && node.port.onmessage) node.port.onmessage({ data: kind === 'v' ? voiced() : silent() });
      clock.advance(10);
      await rig.settle(1);
    }
    await rig.settle();
  };
  rig.times = (n, kind) => Array(n).fill(kind);
  rig.session = () => voiceSession.current();
  rig.composer = () => win.document.querySelector('textarea');
  rig.uploads = () => rig.calls.filter((c) => c.url.endsWith('/transcribe'));
  rig.indicator = () => win.document.getElementById('tovik-local-dictation-indicator');
  rig.key = (init) => {
    const event = new win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    (init.target || win.document.body).dispatchEvent(event);
    return event;
  };
  rig.stop = () => controller.abort();
  return rig;
}
