// A tab left behind by an extension reload or update: its content script still runs, but
// every helper call goes through the extension's worker, which this tab can no longer
// reach. Noticed before a recording starts and on a failed worker call; then the script's
// lifetime is aborted (every listener goes, so no dead handler swallows a key), the control
// is removed, and the page says once what to do.
import { warn } from '../../shared/log.js';
import { isExtensionContextInvalidated } from '../errors.js';
import { CONTROL_ID } from './floating-control.js';

export const REFRESH_NOTICE = 'Tovik AI Sayvo was updated: refresh this tab';

// getRuntime: chrome.runtime (its id goes once the context is invalidated); lifetime: the
// script's AbortController; indicator: the dictation indicator; onLost: what else must end
// (the voice session, the microphone).
export function createContextWatch({ window: win, getRuntime, lifetime, indicator, onLost = () => {} }) {
  const doc = win.document;
  let lost = false;

  function alive() {
    if (lost) return false;
    try {
      const runtime = getRuntime();
      return Boolean(runtime && runtime.id);
    } catch {
      return false;
    }
  }

  function contextLost() {
    if (lost) return;
    lost = true;
    warn('The extension was reloaded or updated: this tab stops until it is refreshed.');
    try {
      onLost();
    } catch (err) {
      warn('Ending the features failed:', err);
    }
    try {
      lifetime.abort();
    } catch {
      // already aborted
    }
    const control = doc.getElementById(CONTROL_ID);
    if (control) control.remove();
    indicator.showLasting(REFRESH_NOTICE);
  }

  return {
    alive,
    contextLost,
    // For a failed worker call: true when it failed because the context is gone.
    report(err) {
      if (!isExtensionContextInvalidated(err) && alive()) return false;
      contextLost();
      return true;
    },
  };
}
