// Runs in a mock chat page with a long conversation: times the floating control's placement
// as a scroll frame or the heartbeat runs it, with the composer kept from the last placement
// (what the control does) and with the composer searched again on every placement.
import { createPlacement } from '../src/content/features/placement.js';
import { createPromptInput } from '../src/content/prompt/prompt-input.js';
import { findSite } from '../src/content/sites/registry.js';

const REPLY = 'Here is a considered answer with some detail about the question.\n'
  + 'It goes on for a second paragraph, long enough to look like a real reply from the assistant.';

function summary(samples) {
  const sorted = [...samples].sort((x, y) => x - y);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9), mean: sorted.reduce((s, v) => s + v, 0) / (sorted.length || 1) };
}

export function run({ turns, samples, warmup }) {
  const mock = window.__mock;
  const a = mock.adapter;
  const site = findSite(location.hostname);
  for (let i = 0; i < Math.floor(turns / 2); i += 1) {
    const id = `bench-${i}`;
    a.user(id, `Question number ${i} about something worth asking`);
    a.finish(a.start(id), `${REPLY}\nReply ${i}.`, id);
  }
  const root = document.createElement('div');
  Object.assign(root.style, { position: 'fixed', width: '160px', height: '32px', left: '14px', bottom: '14px' });
  const handle = document.createElement('div');
  root.append(handle);
  document.documentElement.append(root);
  const storage = { get: () => null, set() {}, remove() {} };
  const prompt = createPromptInput({ window, site, alert: () => {} });
  const placement = createPlacement({ window, site, prompt, storage, root, handle, requestFrame: () => {} });
  const scroller = document.scrollingElement || document.documentElement;

  function time(before) {
    const out = [];
    for (let i = 0; i < warmup + samples; i += 1) {
      before(i);
      scroller.scrollTop = (i * 37) % Math.max(1, scroller.scrollHeight - innerHeight);
      const started = performance.now();
      placement.positionDictationButton();
      if (i >= warmup) out.push(performance.now() - started);
    }
    return summary(out);
  }

  const path = location.pathname;
  const kept = time(() => {});
  const searchesKept = placement.stats.composerSearches;
  // A route change makes the placement search again: alternate between two addresses.
  const searched = time((i) => history.replaceState({}, '', `${path}${i % 2 ? '-a' : '-b'}`));
  history.replaceState({}, '', path);
  const anchored = Boolean(placement.anchorRect());
  return { site: site.id, kept, searched, searchesKept, anchored };
}
