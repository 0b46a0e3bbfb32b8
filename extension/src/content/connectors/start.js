// Starts the reply connector of the page's site: ChatGPT has its own, the four other sites
// share the generic one. Returns the page reader and the connector (null without a site).
import { createChatGPTPage } from '../sites/chatgpt.js';
import { createSitePage } from '../sites/site-page.js';
import { createChatGPTConnector } from './chatgpt.js';
import { createGenericConnector } from './generic.js';

export function startSiteConnector({ window: win, site, client, hooks, timers }) {
  if (!site) return null;
  const options = { window: win, client, hooks };
  if (timers) options.timers = timers;
  let page;
  let connector;
  if (site.id === 'chatgpt') {
    page = createChatGPTPage({ window: win });
    connector = createChatGPTConnector({ ...options, page });
  } else {
    page = createSitePage({ window: win, site, hooks });
    connector = createGenericConnector({ ...options, site, page });
  }
  connector.start();
  return { page, connector };
}
