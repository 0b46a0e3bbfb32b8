// A small synchronous event bus for the calls between features that would otherwise run
// backwards in the start-up order. Only the names listed in events.js exist: emitting or
// listening to any other name throws at once instead of silently reaching nobody. A
// listener that throws is logged with the name of the feature that registered it, and the
// other listeners still run: one broken feature must not take the page's stop with it.
import { EVENT_NAMES } from './events.js';
import { warn as defaultWarn } from '../../shared/log.js';

export function createBus({ warn = defaultWarn } = {}) {
  const listeners = new Map([...EVENT_NAMES].map((name) => [name, []]));

  function known(name) {
    if (!listeners.has(name)) throw new Error(`unknown content-script event: ${name}`);
    return listeners.get(name);
  }

  // feature names the listener in log lines; an aborted signal removes it.
  function on(name, feature, fn, signal) {
    const list = known(name);
    if (typeof fn !== 'function') throw new Error(`listener of ${name} from ${feature} is not a function`);
    const entry = { feature, fn };
    list.push(entry);
    const off = () => {
      const i = list.indexOf(entry);
      if (i >= 0) list.splice(i, 1);
    };
    if (signal) {
      if (signal.aborted) off();
      else signal.addEventListener('abort', off, { once: true });
    }
    return off;
  }

  function emit(name, payload = {}) {
    for (const { feature, fn } of [...known(name)]) {
      try {
        fn(payload);
      } catch (err) {
        warn(`${feature} failed on ${name}:`, err);
      }
    }
  }

  return { on, emit };
}
