// The page reader and the reply connector of a site, chosen by its profile: ChatGPT has a
// watcher and reader of its own, the other sites share the generic ones.
import { createChatGPTPage } from '../sites/chatgpt.js';
import { createSitePage } from '../sites/site-page.js';
import { createChatGPTConnector } from './chatgpt.js';
import { createGenericConnector } from './generic.js';

// voiceSession and findPromptInput: see createSitePage.
export function createPageReader({ window: win, site, voiceSession, findPromptInput }) {
  if (site.watcher === 'chatgpt') return createChatGPTPage({ window: win });
  return createSitePage({ window: win, site, voiceSession, findPromptInput });
}

export function createReplyConnector({ site, ...deps }) {
  if (site.watcher === 'chatgpt') return createChatGPTConnector(deps);
  return createGenericConnector({ site, ...deps });
}
