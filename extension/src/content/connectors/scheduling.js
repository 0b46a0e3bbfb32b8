// Clock and the single scheduled check a connector keeps: scheduling always replaces the
// previous check, so at most one is pending at any time.
import { warn } from '../../shared/log.js';

export function windowTimers(win) {
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
  };
}

export function createSingleTimer(timers) {
  let id = null;
  return {
    schedule(fn, ms) {
      if (id !== null) timers.clearTimeout(id);
      id = timers.setTimeout(() => {
        id = null;
        fn();
      }, ms);
    },
    cancel() {
      if (id !== null) timers.clearTimeout(id);
      id = null;
    },
    get pending() {
      return id !== null;
    },
  };
}

// Runs a listener body without letting a page error escape into the site's own handlers.
export function guarded(label, fn) {
  return (...args) => {
    try {
      return fn(...args);
    } catch (err) {
      warn(`${label} failed:`, err);
      return undefined;
    }
  };
}
