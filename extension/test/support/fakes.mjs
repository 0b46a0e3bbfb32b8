// Small stand-ins for the browser services the background uses: session storage,
// timers under the test's control and a fetch that records every request.

export function fakeSessionStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    failNext: null,
    async get(key) {
      if (this.failNext) {
        const err = this.failNext;
        this.failNext = null;
        throw err;
      }
      return data.has(key) ? { [key]: structuredClone(data.get(key)) } : {};
    },
    async set(items) {
      for (const [k, v] of Object.entries(items)) data.set(k, structuredClone(v));
    },
    async remove(key) {
      data.delete(key);
    },
  };
}

export function fakeTimers() {
  let now = 0;
  let timers = [];
  return {
    setTimer(fn, ms) {
      timers.push({ at: now + ms, fn });
    },
    get now() {
      return now;
    },
    pending() {
      return timers.map((t) => t.at - now);
    },
    // Runs every timer due within ms, in time order, letting queued work settle after each.
    async advance(ms, settle = async () => {}) {
      const until = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > until) break;
        timers = timers.slice(1);
        now = next.at;
        next.fn();
        await settle();
      }
      now = until;
      await settle();
    },
  };
}

// answers: a list of functions (url, init) => Response-like or throw; the last one repeats.
export function recordingFetch(answers = [() => ({ ok: true, status: 200 })]) {
  const calls = [];
  const fetchFn = async (url, init = {}) => {
    calls.push({ url, ...init });
    const answer = answers[Math.min(calls.length - 1, answers.length - 1)];
    return answer(url, init);
  };
  return { calls, fetchFn };
}

function event() {
  const listeners = [];
  return {
    addListener: (fn) => listeners.push(fn),
    emit: (...args) => listeners.forEach((fn) => fn(...args)),
  };
}

// Two ends of a runtime port. Messages are copied through JSON, as the browser does, and
// delivered asynchronously; disconnecting one end fires onDisconnect on the other only.
export function portPair(name, sender) {
  const make = () => ({ name, onMessage: event(), onDisconnect: event(), connected: true });
  const a = make();
  const b = make();
  b.sender = sender;
  const link = (from, to) => {
    from.postMessage = (message) => {
      if (!from.connected) throw new Error('Attempting to use a disconnected port object');
      const copy = JSON.parse(JSON.stringify(message));
      setImmediate(() => {
        if (to.connected) to.onMessage.emit(copy);
      });
    };
    from.disconnect = () => {
      if (!from.connected) return;
      from.connected = false;
      setImmediate(() => {
        if (to.connected) {
          to.connected = false;
          to.onDisconnect.emit();
        }
      });
    };
  };
  link(a, b);
  link(b, a);
  return [a, b];
}

// A runtime whose connect() hands the worker end to onConnect, like chrome.runtime.
export function fakeRuntime(onConnect, sender = { id: 'ext-id', tab: { id: 7, windowId: 1 } }) {
  const runtime = {
    lastError: undefined,
    ports: [],
    connect({ name }) {
      const [page, worker] = portPair(name, sender);
      runtime.ports.push(page);
      setImmediate(() => onConnect(worker));
      return page;
    },
  };
  return runtime;
}
