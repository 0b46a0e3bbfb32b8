// The addresses of a chat that has none of its own yet: the common new-chat paths and the
// site's own (its profile's newChatPaths). The reply connector and Voice Mode both follow
// a new chat from such an address to the one the site gives it.
const NEW_CHAT_PATHS = ['/', '/new', '/chat/new', '/new-chat'];

export function isNewChatRoute(path, site) {
  const p = String(path || '').replace(/\/+$/, '') || '/';
  return NEW_CHAT_PATHS.includes(p) || ((site && site.newChatPaths) || []).includes(p);
}
