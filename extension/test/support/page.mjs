// A jsdom page for the content script's unit tests, with timers under the test's control.
import { JSDOM } from 'jsdom';

export function makePage({ url = 'https://chatgpt.com/c/abc', html = '<!doctype html><html><body></body></html>', hidden = false } = {}) {
  const dom = new JSDOM(html, { url, pretendToBeVisual: true });
  const w = dom.window;
  if (hidden) {
    Object.defineProperty(w.document, 'hidden', { configurable: true, get: () => true });
    Object.defineProperty(w.document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  }
  const timers = [];
  const page = {
    dom,
    document: w.document,
    location: w.location,
    get localStorage() {
      return w.localStorage;
    },
    Event: w.Event,
    KeyboardEvent: w.KeyboardEvent,
    AbortController,
    sleeps: [],
    timers,
    // Sleeps resolve on the next turn; the requested delays are recorded.
    setTimeout(fn, ms) {
      const t = { fn, ms, cleared: false };
      timers.push(t);
      page.sleeps.push(ms);
      setImmediate(() => {
        if (!t.cleared && !page.holdTimers) t.fn();
      });
      return t;
    },
    clearTimeout(t) {
      if (t) t.cleared = true;
    },
    setInterval(fn, ms) {
      const t = { fn, ms, interval: true };
      timers.push(t);
      return t;
    },
    addEventListener: (...args) => w.addEventListener(...args),
    removeEventListener: (...args) => w.removeEventListener(...args),
    holdTimers: false,
    fireHeld() {
      for (const t of timers) if (!t.cleared && !t.interval) t.fn();
    },
  };
  return page;
}

// A fetch stand-in: answers is a list of functions (url, init) => response fields, or throws.
export function fakeHelperFetch(answers) {
  const calls = [];
  const fn = async (url, init = {}) => {
    calls.push({ url, ...init });
    const answer = answers[Math.min(calls.length - 1, answers.length - 1)];
    const r = await answer(url, init);
    return {
      status: r.status ?? 200,
      ok: (r.status ?? 200) >= 200 && (r.status ?? 200) < 300,
      json: async () => (typeof r.body === 'string' ? JSON.parse(r.body) : r.body),
    };
  };
  fn.calls = calls;
  return fn;
}

export const json = (body, status = 200) => () => ({ status, body });
export const refused = () => {
  throw new TypeError('Failed to fetch');
};

export function captureConsole() {
  const lines = [];
  const saved = { log: console.log, warn: console.warn };
  console.log = (...args) => lines.push(args.map(String).join(' '));
  console.warn = (...args) => lines.push(args.map(String).join(' '));
  return {
    lines,
    restore() {
      console.log = saved.log;
      console.warn = saved.warn;
    },
  };
}
