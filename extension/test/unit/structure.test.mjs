// Rules of the content script's structure, read from its source: features and prompt code
// learn about a site only from its profile, never from a site module or its id; every event
// of the bus is emitted and heard somewhere in the extension's own code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SITES } from '../../src/content/sites/registry.js';
import { EVENTS } from '../../src/content/core/events.js';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src');
const content = path.join(src, 'content');

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

// Comments may name sites; block comments and line comments (not the "//" of a URL) go.
const withoutComments = (code) => code.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[\s;{}()])\/\/.*$/gm, '$1');

const importsOf = (code) => [...code.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g)].map((m) => m[1]);

const names = SITES.flatMap((s) => [s.id, s.label]);
const SITE_LITERAL = new RegExp(`(['"\`])(?:${names.join('|')})\\1`, 'i');
const SITE_WORD = new RegExp(`\\w*(?:${names.join('|')})\\w*`, 'i');
const PROFILE_COMPARE = /\bsite\.(?:id|watcher|label)\s*[!=]==?|[!=]==?\s*site\.(?:id|watcher|label)\b|switch\s*\(\s*site\.(?:id|watcher)\b/;

test('features and prompt code import no site module and compare no site id', () => {
  const siteModules = new Set([...SITES.map((s) => `${s.id}.js`), 'registry.js'].map((f) => path.join(content, 'sites', f)));
  const files = ['features', 'prompt'].flatMap((dir) => sourceFiles(path.join(content, dir)));
  assert.ok(files.length > 10, 'the source files were found');
  const faults = [];
  for (const file of files) {
    const code = withoutComments(readFileSync(file, 'utf8'));
    const name = path.relative(content, file);
    for (const spec of importsOf(code)) {
      if (siteModules.has(path.resolve(path.dirname(file), spec))) faults.push(`${name} imports ${spec}`);
    }
    for (const re of [SITE_LITERAL, SITE_WORD, PROFILE_COMPARE]) {
      const m = re.exec(code);
      if (m) faults.push(`${name} names a site: ${m[0]}`);
    }
  }
  assert.deepEqual(faults, []);
});

test('the check sees the faults it is for', () => {
  const code = withoutComments("import { x } from '../sites/grok.js'; // ChatGPT in a comment\n"
    + "const a = site.id === 'claude'; const url = 'https://a.b/c'; if (isChatGPT) a();");
  assert.deepEqual(importsOf(code), ['../sites/grok.js']);
  assert.ok(SITE_LITERAL.test(code) && PROFILE_COMPARE.test(code));
  assert.equal(SITE_WORD.exec(code)[0], 'grok');
  assert.match(code, /https:\/\/a\.b\/c/, 'a URL is no comment');
  assert.doesNotMatch(code, /in a comment/);
});

test('every event of the bus has an emitter and a listener in the source', () => {
  const code = sourceFiles(src).map((file) => withoutComments(readFileSync(file, 'utf8'))).join('\n');
  const uses = (call) => new Set([...code.matchAll(new RegExp(`\\.${call}\\(\\s*EVENTS\\.(\\w+)\\b`, 'g'))].map((m) => m[1]));
  const emitted = uses('emit');
  const heard = uses('on');
  const missing = Object.keys(EVENTS).flatMap((name) => [
    ...(emitted.has(name) ? [] : [`${name}: never emitted`]),
    ...(heard.has(name) ? [] : [`${name}: never heard`]),
  ]);
  assert.deepEqual(missing, []);
  // Every bus call names its event through EVENTS, so the check above sees them all.
  assert.doesNotMatch(code, /\.(?:emit|on)\(\s*[^\sE)]/);
});
