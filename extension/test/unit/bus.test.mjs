import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';

test('only listed events exist: a misspelt name throws on listen and on emit', () => {
  const bus = createBus();
  assert.throws(() => bus.on('stop-al', 'repeat', () => {}), /unknown content-script event: stop-al/);
  assert.throws(() => bus.emit('replySettled'), /unknown content-script event: replySettled/);
  assert.throws(() => bus.on(EVENTS.stopAll, 'repeat', null), /listener of stop-all from repeat is not a function/);
});

test('a failing listener is logged with its feature and the others still run; a signal removes', () => {
  const warnings = [];
  const bus = createBus({ warn: (...args) => warnings.push(args) });
  const heard = [];
  const controller = new AbortController();
  bus.on(EVENTS.stopAll, 'voice mode', () => {
    throw new Error('broken');
  });
  bus.on(EVENTS.stopAll, 'floating control', ({ reason }) => heard.push(reason), controller.signal);
  bus.emit(EVENTS.stopAll, { reason: 'escape' });
  assert.deepEqual(heard, ['escape']);
  assert.equal(warnings.length, 1);
  assert.equal(warnings[0][0], 'voice mode failed on stop-all:');
  assert.equal(warnings[0][1].message, 'broken');
  controller.abort();
  bus.emit(EVENTS.stopAll, { reason: 'again' });
  assert.deepEqual(heard, ['escape']);
  const off = bus.on(EVENTS.languageChanged, 'language ui', ({ language }) => heard.push(language));
  bus.emit(EVENTS.languageChanged, { language: 'de' });
  off();
  bus.emit(EVENTS.languageChanged, { language: 'fr' });
  assert.deepEqual(heard, ['escape', 'de']);
});
