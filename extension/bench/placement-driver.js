// Runs in a mock chat page with a long conversation: times the floating control's placement
// as a scroll frame or the heartbeat runs it, with the composer kept from the last placement
// (what the control does) and with the composer searched again on every placement.
import { createPlacement } from '../src/content/features/placement.js';
import { createPromptInput } from '../src/content/prompt/prompt-input.js';
import { findSite } from '../src/content/sites/registry.js';
import { fillConversation, summary } from './driver-support.js';

const PLACEMENT_REPLY = 'Here is a considered answer with some detail about the question.\n'
  + 'It goes on for a second paragraph, long enough to look like a real reply from the assistant.';

export function run({ turns, samples, warmup }) {
  const mock = window.__mock;
  const a = mock.adapter;
  const site = findSite(location.hostname);
  fillConversation(a, turns, PLACEMENT_REPLY);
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
