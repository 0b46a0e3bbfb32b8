// The site registry: which chat site a page belongs to. Host names come from the one list
// shared with the manifest and the helper.
import { CHAT_SITE_HOSTS, CHAT_SITE_ORDER } from '../shared/chat-sites.js';
import { SITE_ASSISTANT_SELECTORS, SITE_INPUT_SELECTORS } from './sites/site-page.js';

const LABELS = { chatgpt: 'ChatGPT', claude: 'Claude', deepseek: 'DeepSeek', gemini: 'Gemini', grok: 'Grok' };

// Every site but ChatGPT lists its prompt-box selectors; Gemini also its reply bodies.
export const SITES = Object.freeze(CHAT_SITE_ORDER.map((id) => ({
  id,
  label: LABELS[id],
  hosts: [...CHAT_SITE_HOSTS[id]],
  ...(SITE_INPUT_SELECTORS[id] ? { inputSelectors: [...SITE_INPUT_SELECTORS[id]] } : {}),
  ...(SITE_ASSISTANT_SELECTORS[id] ? { assistantSelectors: [...SITE_ASSISTANT_SELECTORS[id]] } : {}),
})));

export function findSite(hostname, sites = SITES) {
  return sites.find((site) => site.hosts.includes(hostname)) || null;
}
