// A clock for the connectors' state machines: timers fire only when the test advances time,
// in time order, each seeing the clock at its own due time.
export function fakeClock(start = 1000000) {
  let now = start;
  let seq = 0;
  let timers = new Map();
  const clock = {
    now: () => now,
    setTimeout(fn, ms) {
      seq += 1;
      timers.set(seq, { at: now + Math.max(0, Number(ms) || 0), fn, seq });
      return seq;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    // Repeating timers and animation frames (one frame every 16 ms) on the same clock.
    setInterval(fn, ms) {
      const every = Math.max(1, Number(ms) || 0);
      seq += 1;
      const id = seq;
      const tick = () => {
        timers.set(id, { at: now + every, fn: tick, seq: id });
        fn();
      };
      timers.set(id, { at: now + every, fn: tick, seq: id });
      return id;
    },
    clearInterval(id) {
      timers.delete(id);
    },
    requestAnimationFrame(fn) {
      return clock.setTimeout(() => fn(now), 16);
    },
    pending() {
      return [...timers.values()].map((t) => t.at - now).sort((a, b) => a - b);
    },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const next = [...timers.values()].sort((a, b) => a.at - b.at || a.seq - b.seq)[0];
        if (!next || next.at > until) break;
        timers.delete(next.seq);
        now = next.at;
        next.fn();
      }
      now = until;
    },
    reset() {
      timers = new Map();
    },
  };
  return clock;
}

// The helper client as the connectors see it: records speech and stops.
export function fakeClient({ hidden = () => false } = {}) {
  const client = {
    spoken: [],
    stops: [],
    ownedStops: 0,
    speakText(text, options = {}) {
      client.spoken.push({ text, options });
      return Promise.resolve();
    },
    stopVoice(reason) {
      client.stops.push(reason);
      return Promise.resolve();
    },
    stopOwnedReadAloudOnConversationSwitch() {
      client.ownedStops += 1;
    },
    isBridgeTabBackgrounded: () => hidden(),
  };
  return client;
}

// Read-aloud as the connectors see it: speech goes to the fake client's record; manual()
// tells whether a Repeat is playing.
export function fakeReadAloud(client, { manual = () => false } = {}) {
  return {
    speakText: (text, options) => client.speakText(text, options),
    isManualReadbackActive: () => manual(),
    markManualReadStopped() {},
  };
}
