// A throw-away certificate authority and one server certificate for every chat host, made
// with the openssl command, plus the hash of the server key that Chromium is told to accept.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

function openssl(args, options = {}) {
  return execFileSync('openssl', args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
}

export function makeSiteCertificate(dir, hosts) {
  const p = (name) => path.join(dir, name);
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-keyout', p('ca.key'), '-out', p('ca.crt'),
    '-subj', '/CN=Tovik E2E Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', p('site.key'), '-out', p('site.csr'), '-subj', `/CN=${hosts[0]}`]);
  writeFileSync(p('ext.cnf'), `subjectAltName=${hosts.map((h) => `DNS:${h}`).join(',')}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`);
  openssl(['x509', '-req', '-in', p('site.csr'), '-CA', p('ca.crt'), '-CAkey', p('ca.key'), '-CAcreateserial', '-days', '30',
    '-sha256', '-extfile', p('ext.cnf'), '-out', p('site.crt')]);
  const publicKey = openssl(['x509', '-in', p('site.crt'), '-pubkey', '-noout']);
  const der = openssl(['pkey', '-pubin', '-outform', 'der'], { input: publicKey });
  const spki = openssl(['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
  return { key: readFileSync(p('site.key')), cert: readFileSync(p('site.crt')), spki };
}
