// The dictation indicator: a badge at the bottom right of the page that says what the
// microphone is doing, why a dictation failed, or holds a transcript that could not be put
// into the composer, with a button that copies it. Notices (failures, kept transcripts)
// outlive the recording that produced them: only a new indicator or their own timer or
// close button removes them.

export const INDICATOR_ID = 'tovik-local-dictation-indicator';
export const NOTICE_MS = 6000;
const FONT = 'system-ui, -apple-system, Segoe UI, sans-serif';

export const INDICATOR_LOOKS = Object.freeze({
  recording: { background: '#b91c1c', color: '#fff' },
  transcribing: { background: '#f59e0b', color: '#111827' },
  error: { background: '#7f1d1d', color: '#fff' },
  kept: { background: '#111827', color: '#f9fafb' },
  info: { background: '#1e3a8a', color: '#fff' },
});

function css(el, rules) {
  for (const [k, v] of Object.entries(rules)) el.style.setProperty(k, String(v));
}

export function createDictationIndicator({ window: win, noticeMs = NOTICE_MS }) {
  const doc = win.document;
  let current = null;
  let notice = false;
  let timer = null;
  // The head line of a Retry notice while one is shown: its recording exists nowhere else.
  let retryHead = null;

  function clearTimer() {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
  }

  function remove() {
    clearTimer();
    if (current) current.remove();
    current = null;
    notice = false;
    retryHead = null;
  }

  function look(mode) {
    const rules = INDICATOR_LOOKS[mode];
    if (current && rules) {
      css(current, rules);
      current.dataset.mode = mode;
    }
  }

  function create(mode) {
    remove();
    const el = doc.createElement('div');
    el.id = INDICATOR_ID;
    // Not a live region itself: its texts are read out by the page's one live region
    // (core/announcer.js), which also keeps them from being read twice.
    css(el, {
      position: 'fixed', right: '18px', bottom: '18px', 'z-index': '2147483647', 'font-weight': '700',
      'font-size': '14px', 'line-height': '1.3', 'font-family': FONT, padding: '12px 14px', 'border-radius': '10px',
      'box-shadow': '0 8px 30px rgba(0,0,0,.35)', 'max-width': '380px', 'box-sizing': 'border-box',
      'white-space': 'pre-wrap', 'overflow-wrap': 'anywhere',
    });
    doc.documentElement.append(el);
    current = el;
    look(mode);
    return el;
  }

  function showDictationIndicator(message, mode = 'recording') {
    const el = create(mode);
    el.textContent = String(message ?? '');
  }

  function updateDictationIndicator(message, mode) {
    if (!current || notice) return;
    current.textContent = String(message ?? '');
    if (mode) look(mode);
  }

  // Removes the recording's indicator; a notice stays.
  function hideDictationIndicator() {
    if (!notice) remove();
  }

  function expireAfter(ms) {
    clearTimer();
    const el = current;
    timer = win.setTimeout(() => {
      timer = null;
      if (current === el) remove();
    }, ms);
  }

  // A failed dictation: the reason, for a few seconds.
  function showDictationFailure(reason) {
    showDictationIndicator(`Tovik Dictation: ${reason}`, 'error');
    notice = true;
    expireAfter(noticeMs);
  }

  // An ending the user did not cause, or an outcome they should know of: one line, for a
  // few seconds.
  function showNotice(text, mode = 'info') {
    showDictationIndicator(text, mode);
    notice = true;
    expireAfter(noticeMs);
  }

  // A notice that stays until closed.
  function showLasting(text, mode = 'error') {
    const el = create(mode);
    notice = true;
    const head = doc.createElement('div');
    head.textContent = text;
    const close = smallButton('Close');
    css(close, { background: 'transparent' });
    el.append(head, close);
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      if (current === el) remove();
    });
  }

  // A recording the helper could not transcribe: it stays here with Retry until the retry
  // succeeds or the user closes it. onRetry resolves once the attempt is over.
  function showRetry(text, onRetry) {
    const el = create('error');
    notice = true;
    const head = doc.createElement('div');
    head.textContent = text;
    retryHead = head;
    const retry = smallButton('Retry');
    retry.className = 'tovik-retry-transcription';
    const close = smallButton('Dismiss');
    close.className = 'tovik-dismiss-recording';
    css(close, { background: 'transparent' });
    el.append(head, retry, close);
    retry.addEventListener('click', (event) => {
      event.stopPropagation();
      if (retry.disabled) return;
      retry.disabled = true;
      retry.textContent = 'Retrying...';
      Promise.resolve(onRetry()).finally(() => {
        if (current !== el) return;
        retry.disabled = false;
        retry.textContent = 'Retry';
      });
    });
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      if (current === el) remove();
    });
  }

  function smallButton(label) {
    const b = doc.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.title = label;
    css(b, {
      'margin-top': '9px', 'margin-right': '8px', padding: '5px 10px', 'border-radius': '7px', border: '1px solid #64748b',
      background: '#2563eb', color: '#fff', 'font-weight': '700', 'font-size': '12.5px', cursor: 'pointer', 'font-family': FONT,
    });
    return b;
  }

  async function copyText(text) {
    try {
      if (win.navigator && win.navigator.clipboard && typeof win.navigator.clipboard.writeText === 'function') {
        await win.navigator.clipboard.writeText(text);
        return true;
      }
    } catch {
      // fall back to the editing command below
    }
    const area = doc.createElement('textarea');
    area.value = text;
    css(area, { position: 'fixed', left: '-9999px', top: '0' });
    doc.documentElement.append(area);
    try {
      area.select();
      return typeof doc.execCommand === 'function' && doc.execCommand('copy') === true;
    } catch {
      return false;
    } finally {
      area.remove();
    }
  }

  // A transcript the composer did not take: kept here until copied or closed.
  function showKeptTranscript(text, reason = 'the prompt box did not take the text') {
    const el = create('kept');
    notice = true;
    const head = doc.createElement('div');
    head.textContent = `Tovik Dictation: ${reason}. Your words are kept here:`;
    const body = doc.createElement('div');
    body.className = 'tovik-kept-transcript';
    body.textContent = text;
    css(body, {
      margin: '8px 0 0', padding: '8px', 'border-radius': '7px', background: 'rgba(255,255,255,.08)', 'font-weight': '500',
      'max-height': '160px', overflow: 'auto', 'user-select': 'text',
    });
    const copy = smallButton('Copy text');
    copy.className = 'tovik-copy-transcript';
    const close = smallButton('Close');
    css(close, { background: 'transparent' });
    el.append(head, body, copy, close);
    copy.addEventListener('click', async (event) => {
      event.stopPropagation();
      const ok = await copyText(text);
      copy.textContent = ok ? 'Copied' : 'Copy failed: select the text';
      if (ok) expireAfter(1500);
    });
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      if (current === el) remove();
    });
  }

  return {
    element: () => current,
    showDictationIndicator,
    updateDictationIndicator,
    hideDictationIndicator,
    showDictationFailure,
    showKeptTranscript,
    showNotice,
    showRetry,
    showLasting,
    hasPendingRetry: () => retryHead !== null,
    // A new dictation waits until the kept recording is retried or dismissed: says so there.
    nudgeRetry(line) {
      if (retryHead && !retryHead.textContent.endsWith(line)) retryHead.textContent = `${retryHead.textContent}\n${line}`;
    },
    removeDictationIndicator: remove,
  };
}
