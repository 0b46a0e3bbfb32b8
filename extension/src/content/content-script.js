// Start-up of the content script, in the order the rest of the script relies on: the
// install-once marker, the language state and its synchronisation, the site lookup, then the
// page-wide handlers. Returns the script's operations (null when it was already installed).
import { createHelperFetch } from './helper-fetch.js';
import { createHelperClient } from './helper-client.js';
import { createHooks } from './hooks.js';
import { createLanguageState } from './language-state.js';
import { findSite, SITES } from './sites.js';
import { createHardEscStop } from './escape-stop.js';
import { startSiteConnector } from './connectors/start.js';
import * as dom from './dom.js';
import * as errors from './errors.js';
import * as text from './text.js';

export const INSTALL_MARKER = '__aiSayvoV31StopRepeatStripInstalled';

export function startContentScript({ window: win, getRuntime }) {
  if (win[INSTALL_MARKER] === true) return null;
  win[INSTALL_MARKER] = true;

  const helperFetch = createHelperFetch(getRuntime);
  const language = createLanguageState({ window: win, helperFetch });
  language.startTovikLanguageSync();

  const site = findSite(win.location.hostname);
  if (!site) return { site: null, language };

  const hooks = createHooks();
  const client = createHelperClient({ window: win, helperFetch, runtime: getRuntime(), site, hooks });
  const escape = createHardEscStop({ window: win, hooks, stopVoice: client.stopVoice });

  const script = {
    SITES,
    SITE: site,
    hooks,
    helperFetch,
    language,
    ...client,
    ...dom,
    ...errors,
    ...text,
    installHardEscStop: escape.installHardEscStop,
  };

  // Page-wide handlers come last, once every definition above exists.
  escape.installHardEscStop();
  // The reply connector starts last of all.
  Object.assign(script, startSiteConnector({ window: win, site, client, hooks }));
  return script;
}
