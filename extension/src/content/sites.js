// The site registry: which chat site a page belongs to. Host names come from the one list
// shared with the manifest and the helper.
import { CHAT_SITE_HOSTS, CHAT_SITE_ORDER } from '../shared/chat-sites.js';

const LABELS = { chatgpt: 'ChatGPT', claude: 'Claude', deepseek: 'DeepSeek', gemini: 'Gemini', grok: 'Grok' };

export const SITES = Object.freeze(CHAT_SITE_ORDER.map((id) => ({ id, label: LABELS[id], hosts: [...CHAT_SITE_HOSTS[id]] })));

export function findSite(hostname, sites = SITES) {
  return sites.find((site) => site.hosts.includes(hostname)) || null;
}
