// Where the floating control sits: docked 8 px above the left end of the site's composer
// (the anchor rules are each site's, in its profile's `dock`), else in the bottom-left
// corner, right of a left sidebar where the site has one. A drag pins it anywhere in the
// viewport, remembered per site and host; a double-click on the handle docks it again.
//
// Placement reads layout at most once per animation frame, never while the tab is hidden,
// driven by resize, scroll, visibility and a 1.5 s heartbeat instead of DOM observers. The
// composer found is kept while it stays in the document and the route is the same, so a
// scroll frame costs a few box reads rather than a page-wide composer search.
import { isVisible } from '../dom.js';
import { box } from '../sites/page-reading.js';

export const HEARTBEAT_MS = 1500;
const MARGIN = 10;
const GAP_ABOVE = 8;
const INSET_LEFT = 10;
const CLAMP_SIZE = { width: 118, height: 38 };
const DOCK_SIZE = { width: 108, height: 30 };
const KEY_STEP = 10;
const KEY_STEP_LARGE = 50;
const ARROWS = Object.freeze({
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
});

export function floatingPositionKey(site, host) {
  return `tovik_sayvo_floating_button_${site.id}_${host}`;
}

// A stored value is the JSON of { left, top } with finite numbers; anything else is none.
export function parseStoredPosition(text) {
  if (typeof text !== 'string') return null;
  try {
    const v = JSON.parse(text);
    return v && Number.isFinite(v.left) && Number.isFinite(v.top) ? { left: v.left, top: v.top } : null;
  } catch {
    return null;
  }
}

export function clampPosition(left, top, size, viewport) {
  const maxLeft = Math.max(MARGIN, viewport.width - size.width - MARGIN);
  const maxTop = Math.max(MARGIN, viewport.height - size.height - MARGIN);
  return {
    left: Math.round(Math.min(Math.max(left, MARGIN), maxLeft)),
    top: Math.round(Math.min(Math.max(top, MARGIN), maxTop)),
  };
}

// Left of the bottom-left fallback: right of a left sidebar on sites that have one.
export function getDictationFallbackLeft(dock, sidebars, controlWidth, viewport) {
  const rightmost = sidebars.length ? Math.max(...sidebars.map((r) => r.right)) : null;
  const maxLeft = Math.max(14, viewport.width - controlWidth - 14);
  if (rightmost !== null && dock.sidebarFallback) return Math.min(Math.max(14, Math.round(rightmost + 18)), maxLeft);
  return Math.min(dock.fallbackLeft || 14, maxLeft);
}

const SIDEBARS = "aside, nav, [data-testid*='sidebar'], [class*='sidebar'], [class*='side-bar']";

// site: the profile (its `dock` rules); prompt: prompt discovery; storage: the page's local
// storage wrapper; closePopups: what a drag start closes.
export function createPlacement({
  window: win, site, prompt, storage, root, handle, closePopups = () => {},
  requestFrame = (fn) => win.requestAnimationFrame(fn), timers = win, now = () => Date.now(),
}) {
  const doc = win.document;
  const dock = site.dock || {};
  const key = floatingPositionKey(site, win.location.hostname);
  let cachedComposer = null;
  let cachedRoute = '';
  let searchedAt = -Infinity;
  let queued = false;
  let drag = null;
  const stats = { placements: 0, composerSearches: 0 };

  const viewport = () => ({
    width: Number(win.innerWidth) > 0 ? Number(win.innerWidth) : 1200,
    height: Number(win.innerHeight) > 0 ? Number(win.innerHeight) : 800,
  });
  const hidden = () => Boolean(doc.hidden) || doc.visibilityState === 'hidden';

  function sizeOf(fallback) {
    const r = box(root);
    return r.width > 0 && r.height > 0 ? { width: r.width, height: r.height } : fallback;
  }

  function getStoredFloatingPosition() {
    return parseStoredPosition(storage.get(key));
  }

  function saveFloatingPosition(left, top) {
    storage.set(key, JSON.stringify({ left, top }));
  }

  function clearFloatingPosition() {
    storage.remove(key);
  }

  function clampFloatingPosition(left, top) {
    return clampPosition(left, top, sizeOf(CLAMP_SIZE), viewport());
  }

  function applyFloatingPosition(left, top, persist) {
    const p = clampFloatingPosition(left, top);
    Object.assign(root.style, { left: `${p.left}px`, top: `${p.top}px`, right: 'auto', bottom: 'auto' });
    if (persist) saveFloatingPosition(p.left, p.top);
    return p;
  }

  // The composer, searched again only when it left the document or the route changed; a
  // page without one is searched again at most once per heartbeat.
  function composer() {
    const route = win.location.pathname;
    if (route === cachedRoute) {
      if (cachedComposer && cachedComposer.isConnected) return cachedComposer;
      if (!cachedComposer && now() - searchedAt < HEARTBEAT_MS) return null;
    }
    stats.composerSearches += 1;
    cachedRoute = route;
    searchedAt = now();
    cachedComposer = prompt.findPromptInput();
    return cachedComposer;
  }

  const dockContext = () => ({ window: win, doc, prompt: composer, promptInput: prompt, viewport: viewport() });

  // The site's own anchor rule (its composer markers or shell).
  function getPinnedPlayerComposerRect() {
    return (dock.anchor && dock.anchor(dockContext())) || null;
  }

  // The general composer rule, when the site's own found nothing.
  function getComposerDockRect() {
    return (dock.general && dock.general(dockContext())) || null;
  }

  function anchorRect() {
    return getPinnedPlayerComposerRect() || getComposerDockRect();
  }

  function sidebars() {
    const vp = viewport();
    return Array.from(doc.querySelectorAll(SIDEBARS)).filter(isVisible).map(box).filter((r) => r.left <= 40 && r.right > 80
      && r.width >= 120 && r.width <= Math.min(420, 0.45 * vp.width) && r.height >= 0.45 * vp.height);
  }

  function positionDictationButton() {
    try {
      stats.placements += 1;
      const stored = getStoredFloatingPosition();
      if (stored) {
        applyFloatingPosition(stored.left, stored.top, false);
        return 'pinned';
      }
      const anchor = anchorRect();
      if (anchor) {
        const size = sizeOf(DOCK_SIZE);
        applyFloatingPosition(Math.round(anchor.left + INSET_LEFT), Math.round(anchor.top - size.height - GAP_ABOVE), false);
        return 'docked';
      }
      const size = sizeOf(DOCK_SIZE);
      const left = getDictationFallbackLeft(dock, dock.sidebarFallback ? sidebars() : [], size.width, viewport());
      Object.assign(root.style, { left: `${left}px`, bottom: '14px', top: 'auto', right: 'auto' });
      return 'fallback';
    } catch {
      return 'failed';
    }
  }

  function requestPosition() {
    if (queued || hidden()) return;
    queued = true;
    requestFrame(() => {
      queued = false;
      if (!hidden()) positionDictationButton();
    });
  }

  // ---- dragging ----

  function stop(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  function onPointerDown(event) {
    if (event.button !== undefined && event.button !== 0) return;
    stop(event);
    closePopups();
    const r = box(root);
    drag = { id: event.pointerId, x: event.clientX, y: event.clientY, left: r.left, top: r.top };
    handle.style.cursor = 'grabbing';
    try {
      handle.setPointerCapture(event.pointerId);
    } catch {
      // capture is a nicety
    }
  }

  function onPointerMove(event) {
    if (!drag || event.pointerId !== drag.id) return;
    stop(event);
    applyFloatingPosition(drag.left + event.clientX - drag.x, drag.top + event.clientY - drag.y, false);
  }

  function onPointerUp(event) {
    if (!drag || event.pointerId !== drag.id) return;
    stop(event);
    try {
      handle.releasePointerCapture(event.pointerId);
    } catch {
      // never captured
    }
    drag = null;
    handle.style.cursor = 'grab';
    const r = box(root);
    applyFloatingPosition(r.left, r.top, true);
  }

  function onDoubleClick(event) {
    stop(event);
    clearFloatingPosition();
    positionDictationButton();
  }

  // The keyboard's drag, on the focused handle: an arrow moves the control and pins it where
  // it lands (stored as a drag's end is), Shift moves it further; Home docks it again as a
  // double-click does. Returns what it did, or '' for a key it leaves alone.
  function onKeyDown(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return '';
    const step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    const delta = ARROWS[event.key];
    if (delta) {
      stop(event);
      closePopups();
      const r = box(root);
      const p = applyFloatingPosition(r.left + delta[0] * step, r.top + delta[1] * step, true);
      return `moved ${p.left} ${p.top}`;
    }
    if (event.key === 'Home') {
      stop(event);
      clearFloatingPosition();
      positionDictationButton();
      return 'docked';
    }
    return '';
  }

  function installFloatingDragBehavior(signal) {
    const opts = { capture: true, signal };
    handle.addEventListener('pointerdown', onPointerDown, opts);
    handle.addEventListener('pointermove', onPointerMove, opts);
    handle.addEventListener('pointerup', onPointerUp, opts);
    handle.addEventListener('pointercancel', onPointerUp, opts);
    handle.addEventListener('dblclick', onDoubleClick, opts);
    handle.addEventListener('keydown', onKeyDown, opts);
  }

  function installDictationButtonPositioning(signal) {
    win.addEventListener('resize', requestPosition, { passive: true, signal });
    win.addEventListener('scroll', requestPosition, { capture: true, passive: true, signal });
    doc.addEventListener('visibilitychange', requestPosition, { signal });
    const heartbeat = timers.setInterval(requestPosition, HEARTBEAT_MS);
    if (signal) signal.addEventListener('abort', () => timers.clearInterval(heartbeat), { once: true });
    positionDictationButton();
  }

  return {
    stats,
    key,
    // handleEvents false: the control routes the handle's pointer events to the handlers below.
    install(signal, { handleEvents = true } = {}) {
      if (handleEvents) installFloatingDragBehavior(signal);
      installDictationButtonPositioning(signal);
    },
    get dragging() {
      return drag !== null;
    },
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onDoubleClick,
    onKeyDown,
    positionDictationButton,
    requestPosition,
    getStoredFloatingPosition,
    saveFloatingPosition,
    clearFloatingPosition,
    clampFloatingPosition,
    applyFloatingPosition,
    anchorRect,
    getPinnedPlayerComposerRect,
    getComposerDockRect,
  };
}
