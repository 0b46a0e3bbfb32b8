// The one list of chat-site host names. The manifest (host permissions, content script
// matches, web-accessible resources), the content script's site registry, the background's
// ChatGPT promotion rule and the helper's trusted origins are all derived from it; a test
// compares the helper's C++ list with this one.
export const CHAT_SITE_HOSTS = Object.freeze({
  chatgpt: Object.freeze(['chatgpt.com', 'chat.openai.com']),
  claude: Object.freeze(['claude.ai']),
  deepseek: Object.freeze(['chat.deepseek.com']),
  gemini: Object.freeze(['gemini.google.com']),
  grok: Object.freeze(['grok.com', 'www.grok.com', 'x.com']),
});

// Registry order: the first site whose hosts hold the page's host wins.
export const CHAT_SITE_ORDER = Object.freeze(['chatgpt', 'claude', 'deepseek', 'gemini', 'grok']);

export const ALL_CHAT_HOSTS = Object.freeze(CHAT_SITE_ORDER.flatMap((id) => CHAT_SITE_HOSTS[id]));

// The origins the helper trusts besides the extension's own and no origin at all.
export const CHAT_SITE_ORIGINS = Object.freeze(ALL_CHAT_HOSTS.map((host) => `https://${host}`));

export const CHAT_SITE_MATCH_PATTERNS = Object.freeze(ALL_CHAT_HOSTS.map((host) => `https://${host}/*`));
