// Stops read-aloud when the tab that started it navigates away, reloads, or closes, even
// when its page can no longer send a stop itself. Knows nothing about replies or text: it
// keeps a note of the owning tab and posts the helper's stop when that tab goes away.
import { READ_ALOUD_ACTIVE, STOP_IF_ACTIVE_TAB } from '../shared/messages.js';
import { postStop } from '../shared/stop-request.js';
import { isPromotion, route } from './route.js';

export const OWNER_KEY = 'tovikActiveReadAloud';
// A speak request already on its way when the navigation happened would start speaking
// after the stop; two later stops cover it unless a new announcement came in between.
export const RESTOP_DELAYS_MS = Object.freeze([400, 1000]);

const isTabId = (value) => Number.isInteger(value);

function isOwnerRecord(value) {
  return value !== null && typeof value === 'object' && isTabId(value.tabId);
}

export function createStopService({ storage, fetchFn, setTimer, warn }) {
  let chain = Promise.resolve();
  let epoch = 0;

  // Every job starts after the previous one settled; a failed job is logged and the chain goes on.
  function enqueue(job) {
    const run = chain.then(job);
    chain = run.catch((err) => {
      warn('[AI Sayvo] Navigation stop:', err);
    });
    return run;
  }

  function submit(job) {
    enqueue(job).catch(() => {});
  }

  async function readOwner() {
    const items = await storage.get(OWNER_KEY);
    const owner = items ? items[OWNER_KEY] : undefined;
    return isOwnerRecord(owner) ? owner : null;
  }

  async function stopNative() {
    await postStop(fetchFn, { fallbackOnErrorStatus: true });
  }

  // Runs inside a job: the owner read, its removal and the stop are one step of the chain.
  async function stopMatchingNow(matches) {
    const owner = await readOwner();
    if (!owner || !matches(owner)) return;
    await storage.remove(OWNER_KEY);
    epoch += 1;
    const ticket = epoch;
    for (const delay of RESTOP_DELAYS_MS) {
      setTimer(() => {
        submit(async () => {
          if (epoch === ticket && !(await readOwner())) await stopNative();
        });
      }, delay);
    }
    await stopNative();
  }

  function stopMatching(matches) {
    submit(() => stopMatchingNow(matches));
  }

  function onMessage(message, sender) {
    const type = message && typeof message === 'object' ? message.type : undefined;
    const tab = sender && sender.tab;
    if (!tab || !isTabId(tab.id)) return;
    const documentId = typeof sender.documentId === 'string' && sender.documentId ? sender.documentId : null;
    if (type === READ_ALOUD_ACTIVE) {
      // Raised on receipt, not on the chain, so a re-stop armed earlier is cancelled even
      // while older jobs still run.
      epoch += 1;
      const record = {
        tabId: tab.id,
        windowId: tab.windowId,
        documentId,
        url: sender.url || tab.url || '',
      };
      submit(() => storage.set({ [OWNER_KEY]: record }));
    } else if (type === STOP_IF_ACTIVE_TAB) {
      stopMatching((owner) => owner.tabId === tab.id
        && (!owner.documentId || !documentId || owner.documentId === documentId));
    }
  }

  function onCommitted(details) {
    if (!details || details.frameId !== 0) return;
    stopMatching((owner) => owner.tabId === details.tabId
      && (!owner.documentId || owner.documentId !== details.documentId));
  }

  function onHistoryStateUpdated(details) {
    if (!details || details.frameId !== 0) return;
    submit(async () => {
      const owner = await readOwner();
      if (!owner || owner.tabId !== details.tabId) return;
      if (owner.documentId && details.documentId && owner.documentId !== details.documentId) return;
      const ownerRoute = route(owner.url);
      if (!ownerRoute || ownerRoute === route(details.url)) return;
      if (isPromotion(owner.url, details.url)) {
        await storage.set({ [OWNER_KEY]: { ...owner, url: details.url } });
        return;
      }
      await stopMatchingNow((current) => current.tabId === details.tabId);
    });
  }

  function onTabRemoved(tabId) {
    stopMatching((owner) => owner.tabId === tabId);
  }

  function onWindowRemoved(windowId) {
    stopMatching((owner) => owner.windowId === windowId);
  }

  return {
    onMessage,
    onCommitted,
    onHistoryStateUpdated,
    onTabRemoved,
    onWindowRemoved,
    enqueue,
    stopNative,
    get epoch() {
      return epoch;
    },
    // Resolves once every job queued so far has settled (tests and shutdown use it).
    idle() {
      return chain;
    },
  };
}
