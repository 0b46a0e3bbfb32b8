// The site table: one profile per chat site, in the order of the shared host list, with
// that list's host names. Adding a site means a profile module here and its hosts there.
import { CHAT_SITE_HOSTS, CHAT_SITE_ORDER } from '../../shared/chat-sites.js';
import { CHATGPT_SITE } from './chatgpt.js';
import { CLAUDE_SITE } from './claude.js';
import { DEEPSEEK_SITE } from './deepseek.js';
import { GEMINI_SITE } from './gemini.js';
import { GROK_SITE } from './grok.js';

const PROFILES = [CHATGPT_SITE, CLAUDE_SITE, DEEPSEEK_SITE, GEMINI_SITE, GROK_SITE];

export const SITES = Object.freeze(CHAT_SITE_ORDER.map((id) => {
  const profile = PROFILES.find((p) => p.id === id);
  if (!profile) throw new Error(`no site profile for ${id}`);
  return Object.freeze({ ...profile, hosts: Object.freeze([...CHAT_SITE_HOSTS[id]]) });
}));

export const SITE_BY_ID = Object.freeze(Object.fromEntries(SITES.map((s) => [s.id, s])));

export function findSite(hostname, sites = SITES) {
  return sites.find((site) => site.hosts.includes(hostname)) || null;
}
