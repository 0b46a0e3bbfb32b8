// Error texts shared by every part of the content script.

export function getErrorMessage(err) {
  if (err === undefined || err === null) return 'Unknown error';
  if (typeof err === 'object' && typeof err.message === 'string' && err.message) return err.message;
  try {
    return String(err);
  } catch {
    return 'Unknown error';
  }
}

export function isExtensionContextInvalidated(err) {
  return getErrorMessage(err).toLowerCase().includes('extension context invalidated');
}

export function extensionReloadedMessage(detail) {
  return [
    'Tovik Dictation could not start because the AI Sayvo extension was reloaded.',
    '',
    'Refresh this AI website tab, then try the Mic again.',
    '',
    `Technical detail: ${detail}`,
  ].join('\n');
}
