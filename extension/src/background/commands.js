// The extension's keyboard commands reach the chat tab they were pressed in; the content
// script there owns dictation, Voice Mode, Repeat and Stop.
import { COMMANDS, RUN_COMMAND } from '../shared/messages.js';

const KNOWN = new Set(Object.values(COMMANDS));

// send(tabId, message) -> promise (chrome.tabs.sendMessage). Returns whether it was sent.
export function routeCommand(command, tab, send) {
  if (!KNOWN.has(command) || !tab || !Number.isInteger(tab.id)) return false;
  const sent = send(tab.id, { type: RUN_COMMAND, command });
  // A tab without the content script (not a chat site) has no receiver.
  if (sent && typeof sent.catch === 'function') sent.catch(() => {});
  return true;
}
