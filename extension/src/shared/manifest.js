// The extension's manifest, built from the one chat-site host list.
import { CHAT_SITE_MATCH_PATTERNS } from './chat-sites.js';
import { EXTENSION_KEY } from './extension-identity.js';
import { HELPER_HOST_PERMISSION } from './helper-endpoints.js';
import { COMMANDS, OPTIONS_PAGE, READ_FROM_HERE_COMMAND } from './messages.js';
import { PRODUCT_VERSION, PRODUCT_VERSION_NAME } from './version.js';

export const BACKGROUND_FILE = 'background.js';
export const CONTENT_FILE = 'content.js';
export const WORKLET_FILE = 'dictation-worklet.js';
export const OPTIONS_FILE = 'options.js';

// Changeable on Chrome's shortcuts page; dictation keeps the key it always had.
export const COMMAND_KEYS = Object.freeze({
  [COMMANDS.dictation]: { key: 'Ctrl+Shift+V', description: 'Start or stop dictation' },
  [COMMANDS.voiceMode]: { key: 'Alt+Shift+M', description: 'Start or end Voice Mode' },
  [COMMANDS.repeat]: { key: 'Alt+Shift+P', description: 'Repeat the last reply' },
  [COMMANDS.stop]: { key: 'Alt+Shift+S', description: 'Stop reading aloud' },
});
export const ICON_SIZES = Object.freeze([16, 32, 48, 128]);

export function buildManifest() {
  const icons = Object.fromEntries(ICON_SIZES.map((size) => [String(size), `icons/icon${size}.png`]));
  return {
    manifest_version: 3,
    name: 'Tovik AI Sayvo',
    version: PRODUCT_VERSION,
    version_name: PRODUCT_VERSION_NAME,
    description: 'Local read-aloud and private dictation bridge for ChatGPT, Claude, DeepSeek, Gemini, and Grok.',
    permissions: ['storage', 'webNavigation'],
    host_permissions: [HELPER_HOST_PERMISSION, ...CHAT_SITE_MATCH_PATTERNS],
    content_scripts: [
      { matches: [...CHAT_SITE_MATCH_PATTERNS], js: [CONTENT_FILE], run_at: 'document_idle' },
    ],
    icons,
    action: { default_title: 'Tovik AI Sayvo', default_icon: { ...icons } },
    web_accessible_resources: [{ resources: [WORKLET_FILE], matches: [...CHAT_SITE_MATCH_PATTERNS] }],
    background: { service_worker: BACKGROUND_FILE },
    options_page: OPTIONS_PAGE,
    commands: {
      ...Object.fromEntries(Object.entries(COMMAND_KEYS).map(([name, { key, description }]) => [
        name, { suggested_key: { default: key }, description },
      ])),
      // No key of its own: the user picks one on the browser's shortcuts page.
      [READ_FROM_HERE_COMMAND]: { description: 'Re-read from here: from the caret or the selected text in a response' },
    },
    key: EXTENSION_KEY,
  };
}
