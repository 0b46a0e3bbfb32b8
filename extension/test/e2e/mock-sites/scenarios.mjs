// What the read-aloud scenarios share: a conversation page per mock site, where a
// conversation switch goes, the console line a connector always writes when the switch drops
// its wait (only ChatGPT's: elsewhere the page update may see the switch first, silently), and
// how a user's prompt gets into each site's composer.

export const SITE_SCENARIOS = [
  { id: 'chatgpt', url: 'https://chatgpt.com/c/first', elsewhere: '/c/another', cancelLine: 'Cancelled pending ChatGPT readback: conversation changed.' },
  { id: 'claude', url: 'https://claude.ai/chat/first', elsewhere: '/chat/another' },
  { id: 'deepseek', url: 'https://chat.deepseek.com/a/chat/s/first', elsewhere: '/a/chat/s/another' },
  { id: 'gemini', url: 'https://gemini.google.com/app/first', elsewhere: '/app/another' },
  { id: 'grok', url: 'https://grok.com/chat/first', elsewhere: '/chat/another' },
];

// The helper and the read-aloud cleaning may re-flow lines; the words must be the same.
export const flat = (text) => String(text).replace(/\s+/g, ' ').trim();

// Runs in the page: puts the prompt into the site's composer and focuses it, as typing would.
export function fillPrompt(prompt) {
  const site = window.__mock.site;
  let box;
  if (site === 'gemini') box = window.__geminiEditor;
  else if (site === 'claude') box = document.querySelector('[data-testid="chat-input"] .ProseMirror');
  else if (site === 'chatgpt') box = document.getElementById('prompt-textarea');
  else box = document.querySelector('textarea');
  if (box.tagName === 'TEXTAREA') box.value = prompt;
  else box.textContent = prompt;
  box.focus();
}

// Fills the composer of a Playwright page, then presses Enter (a trusted key event).
export async function sendPrompt(page, text) {
  await page.evaluate(fillPrompt, text);
  await page.keyboard.press('Enter');
}
