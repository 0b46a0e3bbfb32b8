// Every console line of the extension starts with the product's prefix, so a user's console
// filter (and the end-to-end tests) can pick them out of the site's own noise.
export const LOG_PREFIX = '[AI Sayvo]';

function prefixed(args) {
  if (typeof args[0] === 'string') return [`${LOG_PREFIX} ${args[0]}`, ...args.slice(1)];
  return [LOG_PREFIX, ...args];
}

export function log(...args) {
  console.log(...prefixed(args));
}

export function warn(...args) {
  console.warn(...prefixed(args));
}

// Lines of one site or feature: "[AI Sayvo] Claude armed: enter".
export function labelledLog(label) {
  return {
    log: (first, ...rest) => log(`${label} ${first}`, ...rest),
    warn: (first, ...rest) => warn(`${label} ${first}`, ...rest),
  };
}
