// Entry point of the content script (bundled into one closed scope).
import { startContentScript } from './content-script.js';
import { warn } from '../shared/log.js';

try {
  startContentScript({
    window,
    getRuntime: () => (typeof chrome !== 'undefined' ? chrome.runtime : undefined),
  });
} catch (err) {
  warn('Content script start failed:', err);
}
