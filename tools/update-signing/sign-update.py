#!/usr/bin/env python3
"""The maker's update signing tool. The tray believes an update manifest only when its detached
signature, update.json.sig beside update.json, verifies with the public key built into it
(the CMake cache variable TOVIK_UPDATE_PUBLIC_KEY). The signature is ECDSA on the P-256 curve
over the SHA-256 of the manifest's exact bytes, DER-encoded, written as one line of base64.

  sign-update.py new-key KEY.pem       make a private key (mode 0600; keep it off every
                                       machine that serves or builds in public) and print
                                       the public key for TOVIK_UPDATE_PUBLIC_KEY
  sign-update.py public-key KEY.pem    print the public key of a private key
  sign-update.py sign KEY.pem MANIFEST write MANIFEST.sig (upload it beside MANIFEST; sign
                                       again after every change to the manifest's bytes)

Only the openssl command is used. No key is ever stored in the repository."""
import base64
import os
import subprocess
import sys


def openssl(*arguments, data=None):
    result = subprocess.run(["openssl", *arguments], input=data, capture_output=True)
    if result.returncode != 0:
        sys.exit("openssl %s failed: %s" % (arguments[0], result.stderr.decode(errors="replace").strip()))
    return result.stdout


def public_key(key):
    """The base64 of the DER SubjectPublicKeyInfo: what the build takes."""
    return base64.b64encode(openssl("pkey", "-in", key, "-pubout", "-outform", "DER")).decode()


def new_key(key):
    if os.path.exists(key):
        sys.exit("%s exists; a signing key is never overwritten" % key)
    pem = openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
    descriptor = os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(pem)
    print(public_key(key))


def sign(key, manifest):
    with open(manifest, "rb") as f:
        body = f.read()
    der = openssl("dgst", "-sha256", "-sign", key, data=body)
    with open(manifest + ".sig", "w") as f:
        f.write(base64.b64encode(der).decode() + "\n")
    print("signed %s: %s.sig" % (manifest, manifest))


def main(argv):
    if len(argv) == 3 and argv[1] == "new-key":
        new_key(argv[2])
    elif len(argv) == 3 and argv[1] == "public-key":
        print(public_key(argv[2]))
    elif len(argv) == 4 and argv[1] == "sign":
        sign(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
