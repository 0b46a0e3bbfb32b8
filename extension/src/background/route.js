// URL comparisons of the navigation stop: which history updates leave the conversation.
import { CHAT_SITE_HOSTS } from '../shared/chat-sites.js';

function parse(url) {
  try {
    return new URL(String(url));
  } catch {
    return null;
  }
}

// Origin and path without trailing slashes; query and fragment do not change the route.
export function route(url) {
  const u = parse(url);
  if (!u) return '';
  return u.origin + (u.pathname.replace(/\/+$/, '') || '/');
}

const LOCAL_CHAT_PREFIX = 'local-chatgpt:';

function hasLocalChatSegment(segments) {
  for (let i = 0; i + 1 < segments.length; i += 1) {
    if (segments[i] === 'c' && segments[i + 1].toLowerCase().startsWith(LOCAL_CHAT_PREFIX)) return true;
  }
  return false;
}

// ChatGPT replaces the temporary "local-chatgpt:" id of a just-created chat with the server's
// conversation id; speech that began in the temporary chat belongs to the same conversation.
export function isPromotion(ownerUrl, newUrl, chatgptHosts = CHAT_SITE_HOSTS.chatgpt) {
  const from = parse(ownerUrl);
  const to = parse(newUrl);
  if (!from || !to || from.origin !== to.origin || !chatgptHosts.includes(from.hostname)) return false;
  try {
    const fromSegments = decodeURIComponent(from.pathname).split('/');
    if (!hasLocalChatSegment(fromSegments)) return false;
    const rawTo = to.pathname.split('/');
    if (rawTo.length < 2 || rawTo[rawTo.length - 2] !== 'c' || rawTo[rawTo.length - 1] === '') return false;
    return !hasLocalChatSegment(decodeURIComponent(to.pathname).split('/'));
  } catch {
    return false;
  }
}
