// Runs in a mock chat page: builds a long conversation with the mock site's own markup, starts
// the site's real connector (with a stand-in helper client and timers that never fire, so only
// page mutations drive it) and times the connector's work per mutation batch and per check.
import { createPageReader, createReplyConnector } from '../src/content/connectors/start.js';
import { createBus } from '../src/content/core/bus.js';
import { findSite } from '../src/content/sites/registry.js';
import { REPLY, fillConversation, summary } from './driver-support.js';

const nextTask = () => new Promise((resolve) => { setTimeout(resolve, 0); });

export async function run({ turns, samples, warmup }) {
  const mock = window.__mock;
  const a = mock.adapter;
  const site = findSite(location.hostname);
  const exchanges = Math.floor(turns / 2);
  fillConversation(a, turns);
  const ticker = document.createElement('div');
  ticker.id = 'bench-ticker';
  (document.querySelector('main') || document.body).append(ticker);

  // The observer the connector creates, timed around its callback.
  let times = [];
  class TimedObserver extends MutationObserver {
    constructor(callback) {
      super((records, observer) => {
        const started = performance.now();
        callback(records, observer);
        times.push(performance.now() - started);
      });
    }
  }
  const win = new Proxy(window, {
    get(target, key) {
      if (key === 'MutationObserver') return TimedObserver;
      const value = target[key];
      return typeof value === 'function' && !/^[A-Z]/.test(String(key)) ? value.bind(target) : value;
    },
  });
  const timers = { now: () => Date.now(), setTimeout: () => 0, clearTimeout: () => {} };
  const client = {
    speakText() {},
    stopVoice() {},
    stopOwnedReadAloudOnConversationSwitch() {},
    isBridgeTabBackgrounded: () => false,
  };
  const readAloud = { speakText() {}, isManualReadbackActive: () => false, markManualReadStopped() {} };
  const page = createPageReader({ window: win, site });
  const connector = createReplyConnector({ window: win, site, page, client, readAloud, bus: createBus(), timers });
  const quiet = console.log;
  console.log = () => {};
  try {
    connector.start();
    connector.primePage();

    async function batches(mutate) {
      for (let i = 0; i < warmup; i += 1) {
        mutate(i);
        await nextTask();
      }
      times = [];
      for (let i = 0; i < samples; i += 1) {
        mutate(warmup + i);
        await nextTask();
      }
      return summary(times);
    }

    const result = { site: site.id, turns: exchanges * 2 };
    result.idle = await batches((i) => { ticker.textContent = `tick ${i}`; });
    const idleStayedIdle = !connector.state.pending;

    // A send: the composer holds the prompt when the connector arms.
    const prompt = 'The benchmark question';
    const box = document.querySelector(a.prompt);
    if (box && box.tagName === 'TEXTAREA') box.value = prompt;
    else if (site.id === 'gemini') window.__geminiEditor.textContent = prompt;
    else if (box) box.textContent = prompt;
    connector.state.suppressUntil = 0;
    connector.armForSend('benchmark');
    if (box && box.tagName === 'TEXTAREA') box.value = '';
    else if (site.id === 'gemini') window.__geminiEditor.textContent = '';
    else if (box) box.textContent = '';
    a.user('bench-new', prompt);
    const reply = a.start('bench-new');
    a.busy(true);
    const words = REPLY.split(' ');
    result.awaitingBusy = await batches((i) => a.write(reply, words.slice(0, 1 + (i % words.length)).join(' ')));

    a.busy(false);
    a.finish(reply, REPLY, 'bench-new');
    // The text changes on every batch, so each check reads the whole reply and keeps waiting.
    result.awaitingSettling = await batches((i) => a.write(reply, `${REPLY} ${i}`));

    const checks = [];
    for (let i = 0; i < warmup + samples; i += 1) {
      a.write(reply, `${REPLY} check ${i}`);
      const started = performance.now();
      connector.maybeSpeakAfterSettled();
      if (i >= warmup) checks.push(performance.now() - started);
      await nextTask();
    }
    result.settleCheck = summary(checks);
    // The figures mean something only if the connector stayed idle, then waited and read the reply.
    result.sane = idleStayedIdle && connector.state.pending && connector.state.candidateText.includes('check');
    return result;
  } finally {
    console.log = quiet;
  }
}
