// The extension's fixed identity. Chrome derives an unpacked extension's id from the
// manifest's `key` (the public half of an RSA key pair; the private half is kept by no one
// here, as loading unpacked never needs it), so every installation, and the end-to-end
// tests, run under the one id the helper trusts (src/helper/origins.hpp holds the same id).
// The id: the first 32 hexadecimal digits of the SHA-256 of the key's bytes, 0-f written a-p.
// ref: https://developer.chrome.com/docs/extensions/reference/manifest/key
export const EXTENSION_KEY =
  'MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA232D56+0sLYWdqBlqXTuFMmNvEBJOWjIH5d6rjDEcjwhJHmtevb4jKogqS1KckcbrYSSB/IPoMekTWVNfzpD4WoyCbSCCTh8ZYbWtF5ytUSGFuC0DqU+xAtJGDKi7iK4Z8klrhVFnD6Ux8gWeFLNN8bvFd60Jqnk5HObDQkRxwHQt1j8rg+02m+azSegdkmFzSIAGmEhvo7MyA0l3NoFiom1d33oBicIxEG2QQpM7biuri/xGGJZ3x1LL4dkp2SIK9/rvxfFSYSx+P+rpyscb9uP3Gsd6gDb0h1eS7siQ7QLuS99k40rHNA6g2Ns/H8XD0liF7cL1jYCiVwnDFCtlQIDAQAB';

export const EXTENSION_ID = 'cjadcicabagblebjnldkhcfcifglnmeb';

export const EXTENSION_ORIGIN = `chrome-extension://${EXTENSION_ID}`;
