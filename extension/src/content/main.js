// Entry point of the content script (bundled into one closed scope).
import { startContentScript } from './content-script.js';

try {
  startContentScript({
    window,
    getRuntime: () => (typeof chrome !== 'undefined' ? chrome.runtime : undefined),
  });
} catch (err) {
  console.warn('[AI Sayvo] Content script start failed:', err);
}
