// Entry point of the settings page (bundled into options.js).
import { startOptionsPage } from './options-page.js';

startOptionsPage({
  document,
  settingsArea: { area: chrome.storage.sync, onChanged: chrome.storage.onChanged },
  fetchFn: (url, init) => fetch(url, init),
  commands: chrome.commands,
  tabs: chrome.tabs,
});
