#!/usr/bin/env python3
"""Proves that scripts/install-deps.sh installs everything the builds really used.

A machine that has worked on the project for a while holds packages nobody listed; a build that
passes there can fail on a clean Debian. This check reads what each build actually touched (the
compilers' header dependencies as ninja recorded them, every library on the link lines, the files
CMake found at configure time, the compilers themselves), maps each file to the Debian package that
owns it, and fails when a package is neither listed in install-deps.sh, nor pulled in by a listed
package, nor part of the base system. It also checks that the npm packages the tests install accept
the Node.js that install-deps.sh would install on a machine without one (Debian's own).

usage: check-deps.py BUILD_DIR...
"""

import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def is_project_path(path, build_dirs):
    p = os.path.realpath(path)
    return p.startswith(str(ROOT) + os.sep) or any(p.startswith(str(b) + os.sep) for b in build_dirs)


def headers_used(build_dir):
    """Every header the compilers reported for the objects ninja built (`ninja -t deps`)."""
    files = set()
    for line in run(["ninja", "-C", str(build_dir), "-t", "deps"]).splitlines():
        if line.startswith(" ") and line.strip().startswith("/"):
            files.add(line.strip())
    return files


def resolve_library(compiler, name):
    for candidate in (f"lib{name}.so", f"lib{name}.a"):
        found = run([compiler, f"-print-file-name={candidate}"]).strip()
        if os.path.isabs(found) and os.path.exists(found):
            return found
    return None


def link_inputs(build_dir):
    """The compilers and every library named on the build's compile and link lines."""
    files, unresolved = set(), set()
    compilers = {}
    for line in run(["ninja", "-C", str(build_dir), "-t", "commands"]).splitlines():
        try:
            args = shlex.split(line)
        except ValueError:
            continue
        if not args:
            continue
        tool = args[0]
        if os.path.basename(tool) == "ccache" and len(args) > 1:
            # The compiler cache runs the compiler named after it.
            files.add(os.path.realpath(tool))
            args = args[1:]
            tool = args[0]
        if not any(tool.endswith(c) for c in ("c++", "g++", "gcc", "cc", "-g++-posix", "-gcc-posix", "windres")):
            continue
        if tool not in compilers:
            compilers[tool] = os.path.realpath(run(["sh", "-c", 'command -v "$1"', "sh", tool]).strip() or tool)
            files.add(compilers[tool])
        if "-c" in args:
            continue
        for arg in args[1:]:
            if arg.startswith("-l") and len(arg) > 2:
                lib = resolve_library(tool, arg[2:])
                (files.add(lib) if lib else unresolved.add(arg))
            elif arg.startswith("/") and re.search(r"\.(so(\.\d+)*|a)$", arg):
                files.add(arg)
    return files, unresolved


def configure_finds(build_dir):
    """Files CMake located at configure time (find_library, find_path, find_program results)."""
    files = set()
    cache = Path(build_dir) / "CMakeCache.txt"
    if not cache.exists():
        return files
    for line in cache.read_text(errors="replace").splitlines():
        m = re.match(r"^[A-Za-z0-9_.+-]+:(FILEPATH|PATH)=(/.+)$", line)
        if m and os.path.isfile(m.group(2)):
            files.add(m.group(2))
    return files


def usr_merge_variants(path):
    variants = [path, os.path.realpath(path)]
    for p in list(variants):
        for a, b in (("/usr/lib/", "/lib/"), ("/lib/", "/usr/lib/"), ("/usr/bin/", "/bin/"), ("/bin/", "/usr/bin/")):
            if p.startswith(a):
                variants.append(b + p[len(a):])
    seen = []
    for v in variants:
        if v not in seen:
            seen.append(v)
    return seen


def owners(paths):
    """Maps each path to its owning packages through dpkg's own database (as `dpkg -S` does)."""
    index = {}
    info = Path("/var/lib/dpkg/info")
    for lst in info.glob("*.list"):
        package = lst.name[: -len(".list")].split(":")[0]
        for f in lst.read_text(errors="replace").splitlines():
            index.setdefault(f, set()).add(package)
    result, unowned = {}, set()
    for path in paths:
        for variant in usr_merge_variants(path):
            if variant in index:
                result[path] = index[variant]
                break
        else:
            unowned.add(path)
    return result, unowned


def installed_packages():
    """Name -> (depends, pre-depends, provides, essential, priority) of every installed package."""
    fmt = "${Package}\t${Status}\t${Depends}\t${Pre-Depends}\t${Provides}\t${Essential}\t${Priority}\n"
    table = {}
    for line in run(["dpkg-query", "-W", "-f", fmt]).splitlines():
        name, status, dep, pre, prov, essential, priority = (line.split("\t") + [""] * 7)[:7]
        if not status.endswith("installed") or "not-installed" in status or "config-files" in status:
            continue
        table[name] = (dep, pre, prov, essential, priority)
    return table


def dependency_closure(listed, table):
    """Listed packages plus what apt would pull in with --no-install-recommends: Depends and
    Pre-Depends, taking the first alternative of `a | b` (the one a clean machine gets), and a
    virtual package's installed providers."""
    providers = {}
    for name, (_, _, prov, _, _) in table.items():
        for p in prov.split(","):
            p = p.strip().split(" ")[0]
            if p:
                providers.setdefault(p, set()).add(name)
    seen, todo = set(), list(listed)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        if name not in table:
            todo.extend(providers.get(name, ()))
            continue
        dep, pre, _, _, _ = table[name]
        for clause in (dep + "," + pre).split(","):
            first = clause.split("|")[0].strip()
            if not first:
                continue
            target = first.split(" ")[0].split(":")[0]
            todo.append(target)
    return seen


def listed_packages():
    out = run(["bash", str(ROOT / "scripts/install-deps.sh"), "--list"])
    return set(out.split())


# --- npm engines against Debian's Node.js -------------------------------------------------

def parse_version(text):
    nums = [int(x) for x in re.findall(r"\d+", text)[:3]]
    return tuple(nums + [0] * (3 - len(nums)))


def satisfies(version, spec):
    """The subset of npm's range syntax that engines fields use: ||, >=, >, <=, <, =, ^, ~, x."""
    for alternative in spec.split("||"):
        ok = True
        parts = alternative.replace(">= ", ">=").replace("> ", ">").replace("<= ", "<=").replace("< ", "<").split()
        for part in parts or ["*"]:
            m = re.match(r"^(>=|<=|>|<|=|\^|~)?v?([\dxX*.]+)$", part)
            if not m:
                continue
            op, raw = m.group(1) or "", m.group(2)
            if raw in ("*", "x", "X"):
                continue
            digits = [d for d in raw.split(".") if d not in ("x", "X", "*")]
            v = parse_version(raw)
            if op == ">=":
                ok &= version >= v
            elif op == ">":
                ok &= version > v
            elif op == "<=":
                ok &= version <= v
            elif op == "<":
                ok &= version < v
            elif op == "^":
                ok &= version >= v and version[0] == v[0]
            elif op == "~":
                ok &= version >= v and version[:2] == v[:2]
            else:
                ok &= version[: len(digits)] == v[: len(digits)]
        if ok:
            return True
    return False


def debian_node_version():
    """The oldest nodejs apt offers: what install-deps.sh gets on a machine without Node.js."""
    try:
        out = run(["apt-cache", "madison", "nodejs"])
    except (subprocess.CalledProcessError, FileNotFoundError):
        return None
    versions = [parse_version(l.split("|")[1].strip().split("+")[0]) for l in out.splitlines() if "|" in l]
    return min(versions) if versions else None


def npm_engine_faults(node):
    faults = []
    locks = run(["git", "-C", str(ROOT), "ls-files", "*package-lock.json"]).split()
    for lock in (ROOT / name for name in locks):
        packages = json.loads(lock.read_text()).get("packages", {})
        for where, meta in packages.items():
            spec = (meta.get("engines") or {}).get("node") if isinstance(meta.get("engines"), dict) else None
            if spec and not meta.get("optional") and not satisfies(node, spec):
                faults.append(f"{lock.relative_to(ROOT)}: {where or '(root)'} needs node {spec}")
    return faults


def main(argv):
    build_dirs = [Path(d).resolve() for d in argv if Path(d, "build.ninja").exists()]
    if not build_dirs:
        print("check-deps: no built build directory given", file=sys.stderr)
        return 2
    used, unresolved = set(), set()
    for b in build_dirs:
        used |= headers_used(b)
        files, missing = link_inputs(b)
        used |= files
        unresolved |= missing
        used |= configure_finds(b)
    used = {p for p in used if not is_project_path(p, build_dirs)}

    owned, unowned = owners(sorted(used))
    table = installed_packages()
    listed = listed_packages()
    allowed = dependency_closure(listed, table)
    base = {n for n, (_, _, _, ess, prio) in table.items() if ess == "yes" or prio == "required"}
    allowed |= dependency_closure(base, table)

    unlisted = {}
    for path, packages in owned.items():
        if not packages & allowed:
            for p in packages:
                unlisted.setdefault(p, []).append(path)

    failed = False
    print(f"check-deps: {len(used)} files from {len({p for s in owned.values() for p in s})} packages "
          f"used by {', '.join(b.name for b in build_dirs)}")
    for package, paths in sorted(unlisted.items()):
        failed = True
        print(f"check-deps: package {package} is used but not installed by scripts/install-deps.sh "
              f"(e.g. {sorted(paths)[0]})")
    for path in sorted(unowned):
        failed = True
        print(f"check-deps: {path} is used but belongs to no Debian package (installed by hand?)")
    for flag in sorted(unresolved):
        failed = True
        print(f"check-deps: link flag {flag} names no library the compiler finds")

    node = debian_node_version()
    if node is None:
        print("check-deps: apt offers no nodejs here; npm engines not checked")
    else:
        for fault in npm_engine_faults(node):
            failed = True
            print(f"check-deps: {fault}, but Debian's Node.js is {'.'.join(map(str, node))}")
    print("check-deps: " + ("FAILED" if failed else "every dependency is installed by the project's scripts"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
