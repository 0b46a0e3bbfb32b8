import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createPublicKey } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { EXTENSION_ID, EXTENSION_KEY, EXTENSION_ORIGIN } from '../../src/shared/extension-identity.js';
import { buildManifest } from '../../src/shared/manifest.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// Chrome's rule: SHA-256 of the key's bytes, first 16 bytes, each hex digit 0-f as a-p.
function idFromKey(base64) {
  const hex = createHash('sha256').update(Buffer.from(base64, 'base64')).digest('hex').slice(0, 32);
  return [...hex].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join('');
}

test('the manifest key is a public RSA key whose id is the one the extension and the helper name', () => {
  assert.equal(buildManifest().key, EXTENSION_KEY);
  const key = createPublicKey({ key: Buffer.from(EXTENSION_KEY, 'base64'), format: 'der', type: 'spki' });
  assert.equal(key.asymmetricKeyType, 'rsa');
  assert.equal(idFromKey(EXTENSION_KEY), EXTENSION_ID);
  assert.equal(EXTENSION_ORIGIN, `chrome-extension://${EXTENSION_ID}`);
  const helper = readFileSync(path.join(root, 'src/helper/origins.hpp'), 'utf8');
  assert.ok(helper.includes(`"${EXTENSION_ORIGIN}"`), 'src/helper/origins.hpp trusts another extension id');
});
