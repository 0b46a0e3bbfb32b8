// The background service worker (a classic script once bundled). Every listener is
// registered here, at the top level, so the browser wakes the worker for its events.
import { createHelperBridge } from './helper-bridge.js';
import { createStopService } from './stop-service.js';
import {
  COMMANDS, DICTATION_SHORTCUT, MANUAL_PAGE, OPEN_MANUAL, OPEN_OPTIONS, READ_FROM_HERE, READ_FROM_HERE_COMMAND,
} from '../shared/messages.js';
import { routeCommand } from './commands.js';
import { warn } from '../shared/log.js';

const stopService = createStopService({
  storage: chrome.storage.session,
  fetchFn: (url, init) => fetch(url, init),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  warn: (...args) => console.warn(...args),
});

const helperBridge = createHelperBridge({
  fetchFn: (url, init) => fetch(url, init),
  extensionId: chrome.runtime.id,
});

function guarded(handler) {
  return (...args) => {
    try {
      handler(...args);
    } catch (err) {
      warn('Background event failed:', err);
    }
    // No reply is ever sent back to a message.
    return undefined;
  };
}

// The one message that is answered: the tab's dictation key check (reading-controls.js).
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (!message || message.type !== DICTATION_SHORTCUT) return undefined;
  chrome.commands.getAll().then(
    (commands) => {
      const dictation = commands.find((c) => c.name === COMMANDS.dictation);
      sendResponse({ shortcut: dictation ? dictation.shortcut || '' : '' });
    },
    () => sendResponse({}),
  );
  return true;
});

chrome.runtime.onMessage.addListener(guarded((message, sender) => {
  if (message && message.type === OPEN_OPTIONS && sender && sender.tab) {
    chrome.runtime.openOptionsPage().catch(() => {});
    return;
  }
  if (message && message.type === OPEN_MANUAL && sender && sender.tab) {
    chrome.tabs.create({ url: chrome.runtime.getURL(MANUAL_PAGE), index: sender.tab.index + 1 }).catch(() => {});
    return;
  }
  stopService.onMessage(message, sender);
}));
// The tab the command was pressed in reads from its caret; a tab without the content script
// (not a chat site) has no receiver, which is no error.
if (chrome.commands && chrome.commands.onCommand) {
  chrome.commands.onCommand.addListener(guarded((command, tab) => {
    if (command !== READ_FROM_HERE_COMMAND || !tab || typeof tab.id !== 'number') return;
    chrome.tabs.sendMessage(tab.id, { type: READ_FROM_HERE }).catch(() => {});
  }));
}
chrome.runtime.onConnect.addListener(guarded((port) => helperBridge.onConnect(port)));
chrome.webNavigation.onCommitted.addListener(guarded((details) => stopService.onCommitted(details)));
chrome.webNavigation.onHistoryStateUpdated.addListener(
  guarded((details) => stopService.onHistoryStateUpdated(details)),
);
chrome.tabs.onRemoved.addListener(guarded((tabId) => stopService.onTabRemoved(tabId)));
chrome.windows.onRemoved.addListener(guarded((windowId) => stopService.onWindowRemoved(windowId)));
// A shortcut pressed in a chat tab: the tab's content script runs it (a tab without one, or
// any other page, ignores it).
const onCommand = guarded((command, tab) => routeCommand(command, tab, (tabId, message) => chrome.tabs.sendMessage(tabId, message)));
chrome.commands.onCommand.addListener(onCommand);
// End-to-end tests reach the routing through this: a headless browser delivers no
// keyboard shortcut to an extension.
globalThis.tovikRunCommand = onCommand;
