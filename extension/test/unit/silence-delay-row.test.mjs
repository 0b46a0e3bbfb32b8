import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFloatingControl, IDS } from '../../src/content/features/floating-control.js';
import { createBus } from '../../src/content/core/bus.js';
import { captureConsole } from '../support/page.mjs';
import { sitePage } from '../support/layout.mjs';

function control(delay) {
  const win = sitePage('https://claude.ai/chat/one', '<main></main>').dom.window;
  const set = [];
  const voiceMode = {
    session: () => null,
    hfEnd: () => {},
    getSilenceDelay: () => delay,
    setSilenceDelay: (ms) => {
      set.push(ms);
      return ms;
    },
  };
  const out = captureConsole();
  createFloatingControl({ window: win, bus: createBus(), client: {}, readAloud: {}, voiceMode }).installLocalDictationButton();
  out.restore();
  return { win, set, select: win.document.getElementById('tovik-silence-delay-select') };
}

test('the About panel\'s "Speech Silence Delay" row: nine choices, the current delay, a change applied at once', () => {
  const t = control(2500);
  const section = t.win.document.getElementById(IDS.languageSection);
  assert.equal(section.hasAttribute('hidden'), false, 'the section shows once it has a row');
  assert.ok(t.win.document.getElementById(IDS.silenceSection).contains(t.select));
  assert.equal(t.select.parentElement.firstChild.textContent, 'Speech Silence Delay ');
  assert.deepEqual([...t.select.options].map((o) => [o.value, o.textContent]), [
    ['1000', '1 s'], ['1500', '1.5 s'], ['2000', '2 s'], ['2500', '2.5 s'], ['3000', '3 s'], ['3500', '3.5 s'],
    ['4000', '4 s'], ['4500', '4.5 s'], ['5000', '5 s'],
  ]);
  assert.equal(t.select.value, '2500');
  assert.match(section.textContent, /How long to wait after you stop speaking before processing your speech\./);
  t.select.value = '4000';
  const out = captureConsole();
  t.select.dispatchEvent(new t.win.Event('change'));
  out.restore();
  assert.deepEqual(t.set, [4000]);
  // A stored delay that is not one of the choices still applies; the selector then shows none.
  assert.equal(control(3200).select.value, '');
});
