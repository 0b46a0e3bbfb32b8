// Every place that names the chat sites follows the one host list: the manifest, the site
// registry, the background's promotion rule and the helper's trusted origins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ALL_CHAT_HOSTS, CHAT_SITE_HOSTS } from '../../src/shared/chat-sites.js';
import { buildManifest } from '../../src/shared/manifest.js';
import { SITES, findSite } from '../../src/content/sites/registry.js';
import { isPromotion } from '../../src/background/route.js';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

test('the list has the site counts the product supports', () => {
  const counts = Object.fromEntries(Object.entries(CHAT_SITE_HOSTS).map(([id, hosts]) => [id, hosts.length]));
  assert.deepEqual(counts, { chatgpt: 2, claude: 1, deepseek: 1, gemini: 1, grok: 3 });
  assert.equal(new Set(ALL_CHAT_HOSTS).size, 8);
  for (const host of ALL_CHAT_HOSTS) assert.match(host, /^[a-z0-9]+(\.[a-z0-9-]+)+$/);
});

test('the manifest follows the host list', () => {
  const m = buildManifest();
  const patterns = ALL_CHAT_HOSTS.map((h) => `https://${h}/*`);
  assert.deepEqual(Object.keys(m), [
    'manifest_version', 'name', 'version', 'version_name', 'description', 'permissions', 'host_permissions',
    'content_scripts', 'icons', 'action', 'web_accessible_resources', 'background', 'options_page', 'commands', 'key',
  ]);
  assert.deepEqual(m.permissions, ['storage', 'webNavigation']);
  assert.deepEqual(m.host_permissions, ['http://127.0.0.1:5055/*', ...patterns]);
  assert.deepEqual(m.content_scripts, [{ matches: patterns, js: ['content.js'], run_at: 'document_idle' }]);
  assert.deepEqual(m.web_accessible_resources, [{ resources: ['dictation-worklet.js'], matches: patterns }]);
  assert.deepEqual(m.background, { service_worker: 'background.js' });
  const icons = { 16: 'icons/icon16.png', 32: 'icons/icon32.png', 48: 'icons/icon48.png', 128: 'icons/icon128.png' };
  assert.deepEqual(m.icons, icons);
  assert.deepEqual(m.action, { default_title: 'Tovik AI Sayvo', default_icon: icons });
});

test('the site registry and the promotion rule follow the host list', () => {
  assert.deepEqual(SITES.map((s) => [s.id, s.label, s.hosts]), [
    ['chatgpt', 'ChatGPT', CHAT_SITE_HOSTS.chatgpt],
    ['claude', 'Claude', CHAT_SITE_HOSTS.claude],
    ['deepseek', 'DeepSeek', CHAT_SITE_HOSTS.deepseek],
    ['gemini', 'Gemini', CHAT_SITE_HOSTS.gemini],
    ['grok', 'Grok', CHAT_SITE_HOSTS.grok],
  ]);
  for (const host of ALL_CHAT_HOSTS) assert.ok(findSite(host), host);
  assert.equal(findSite('example.com'), null);
  for (const host of ALL_CHAT_HOSTS) {
    const promoted = isPromotion(`https://${host}/c/local-chatgpt:1`, `https://${host}/c/server-id`);
    assert.equal(promoted, CHAT_SITE_HOSTS.chatgpt.includes(host), host);
  }
});

function helperSources(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== 'tests') out.push(...helperSources(full));
    } else if (/\.(hpp|cpp|h)$/.test(name)) {
      out.push(full);
    }
  }
  return out;
}

// The helper is C++: its kSupportedOrigins definition is read from its source and compared.
test('the helper trusts exactly the chat-site origins', () => {
  const defining = helperSources(path.join(repoRoot, 'src', 'helper')).map((f) => [f, readFileSync(f, 'utf8')])
    .filter(([, text]) => /kSupportedOrigins[^;]*=\s*[^;]*https:\/\//.test(text));
  assert.equal(defining.length, 1, `kSupportedOrigins defined in: ${defining.map(([f]) => f).join(', ') || 'no helper source'}`);
  const [file, text] = defining[0];
  const start = text.search(/kSupportedOrigins[^;]*=/);
  const definition = text.slice(start, text.indexOf(';', start));
  const origins = [...definition.matchAll(/"(https:\/\/[^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(origins, ALL_CHAT_HOSTS.map((h) => `https://${h}`), `origins in ${path.relative(repoRoot, file)}`);
});
