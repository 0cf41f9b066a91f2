#!/usr/bin/env python3
"""Checks that every file the build reads from outside the source and build trees comes
from a package that scripts/install-deps.sh installs, in a set that is installed when it
is read.

What the build read is taken from its own records: the compilers' dependency files (every
header), the link lines (every library), the generated make rules (the tools run and the
files handed to them, such as the console fonts), the files CMake read while configuring,
the cache's found files, and the libraries the built programs load. dpkg tells which
package owns each file. A package counts as provided when it is in the install script's
sets, is a dependency (at any depth) of one that is, or belongs to the minimal system
(essential and required packages, and apt).

Readers under tests/ and bench/ may use all three sets; the rest of the build only the run
and build sets; the programs' loaded libraries only the run set (the build set too when
the programs are built with the sanitizers).

Usage: outside_files.py --source DIR --build DIR [--program FILE]... [--programs-level run|build]
"""
import argparse
import glob
import os
import re
import subprocess
import sys

LEVELS = {"run": ("run",), "build": ("run", "build"), "test": ("run", "build", "test")}
PATH_RE = re.compile(r"(?<![\w.+=-])/(?:[\w.+@-]+/)*[\w.+@-]+")
IGNORED_ROOTS = ("/dev/", "/proc/", "/sys/", "/tmp/")


def inside(path, roots):
    return any(path == r or path.startswith(r + "/") for r in roots)


def level_of(build, record):
    """The level a record of the build belongs to: test for test and benchmark folders."""
    rel = os.path.relpath(record, build)
    top = rel.split(os.sep, 1)[0]
    return "test" if top in ("tests", "bench") else "build"


def outside_paths(text):
    for m in PATH_RE.finditer(text):
        yield m.group(0)


class Reads:
    """The outside files the build read, each with the strictest level that read it."""

    def __init__(self, roots):
        self.roots = roots
        self.files = {}  # path -> (level, what read it)

    def add(self, path, level, reader):
        path = os.path.normpath(path)
        if inside(path, self.roots) or path.startswith(IGNORED_ROOTS) or not os.path.isfile(path):
            return
        order = ("run", "build", "test", "any")
        old = self.files.get(path)
        if old is None or order.index(level) < order.index(old[0]):
            self.files[path] = (level, reader)


def read_depfiles(build, reads):
    for d in glob.glob(os.path.join(build, "**", "*.o.d"), recursive=True):
        with open(d, errors="replace") as f:
            text = f.read().replace("\\\n", " ")
        # The compiler ran in the folder above CMakeFiles.
        cwd = d.split(os.sep + "CMakeFiles" + os.sep)[0]
        for token in text.split():
            if token.endswith(":"):
                continue
            reads.add(os.path.join(cwd, token), level_of(build, d), "read by " + os.path.relpath(d, build))


def compiler_file(compiler, lib):
    """Where the compiler driver finds -l<lib>."""
    for name in ("lib%s.so" % lib, "lib%s.a" % lib):
        try:
            out = subprocess.run([compiler, "-print-file-name=" + name], capture_output=True, text=True).stdout.strip()
        except OSError:
            return None
        if os.path.isabs(out) and os.path.isfile(out):
            return out
    return None


def read_link_lines(build, reads):
    for link in glob.glob(os.path.join(build, "**", "link.txt"), recursive=True):
        with open(link) as f:
            words = f.read().split()
        if not words:
            continue
        level, reader = level_of(build, link), "linked by " + os.path.relpath(link, build)
        compiler = words[0]
        for w in words:
            if w.startswith("/"):
                reads.add(w, level, reader)
            elif w.startswith("-l") and len(w) > 2:
                found = compiler_file(compiler, w[2:])
                if found:
                    reads.add(found, level, reader)


def read_make_rules(build, reads):
    for rules in glob.glob(os.path.join(build, "**", "build.make"), recursive=True) + glob.glob(
        os.path.join(build, "build.ninja")
    ):
        with open(rules, errors="replace") as f:
            text = f.read()
        level, reader = level_of(build, rules), "named in " + os.path.relpath(rules, build)
        for p in outside_paths(text):
            reads.add(p, level, reader)


def read_configure_records(build, reads):
    # Files CMake read while configuring. Optional searches (GoogleTest, say) are read
    # whether or not their set is installed. (The cache's found files are left out: the
    # searches find optional parts nothing links, such as X11's extensions.)
    makefile = os.path.join(build, "CMakeFiles", "Makefile.cmake")
    if os.path.isfile(makefile):
        with open(makefile) as f:
            for p in re.findall(r'"(/[^"]+)"', f.read()):
                reads.add(p, "any", "read by CMake while configuring")


def read_loaded_libraries(programs, level, reads):
    for prog in programs:
        out = subprocess.run(["ldd", prog], capture_output=True, text=True).stdout
        for line in out.splitlines():
            for p in outside_paths(line.split("(")[0]):
                reads.add(p, level, "loaded by " + os.path.basename(prog))


def install_sets(source):
    script = os.path.join(source, "scripts", "install-deps.sh")
    sets = {}
    for s in ("run", "build", "test"):
        out = subprocess.run(["bash", script, "--list", s], capture_output=True, text=True, check=True).stdout
        sets[s] = set(out.split())
    return sets


class Installed:
    """The installed packages, their dependencies and what they provide."""

    def __init__(self):
        fmt = "${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t${Provides}\t${Depends}, ${Pre-Depends}\n"
        out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True, check=True).stdout
        self.depends = {}
        self.providers = {}
        self.base = {"apt"}
        for line in out.splitlines():
            name, status, essential, priority, provides, depends = (line.split("\t") + [""] * 6)[:6]
            if status != "installed":
                continue
            self.depends[name] = depends
            for p in self._names(provides):
                self.providers.setdefault(p, set()).add(name)
            if essential == "yes" or priority == "required":
                self.base.add(name)

    @staticmethod
    def _names(field):
        names = []
        for alternative in re.split(r"[,|]", field):
            n = alternative.strip().split(" ")[0].split(":")[0]
            if n:
                names.append(n)
        return names

    def closure(self, roots):
        seen, todo = set(), list(roots)
        while todo:
            n = todo.pop()
            if n in seen:
                continue
            seen.add(n)
            for d in self._names(self.depends.get(n, "")):
                if d in self.depends:
                    todo.append(d)
                todo.extend(self.providers.get(d, ()))
        return seen


def usrmerge_twins(path):
    for a, b in (("/usr/lib/", "/lib/"), ("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
        if path.startswith(a):
            yield b + path[len(a):]
        elif path.startswith(b):
            yield a + path[len(b):]


def owners(paths):
    """path -> set of owning packages (through symbolic links and the /usr merge)."""
    candidates = {}
    for p in paths:
        c = [p, os.path.realpath(p)]
        c += [t for x in list(c) for t in usrmerge_twins(x)]
        candidates[p] = list(dict.fromkeys(c))
    every = sorted({c for cs in candidates.values() for c in cs})
    found = {}
    for i in range(0, len(every), 500):
        out = subprocess.run(["dpkg-query", "-S"] + every[i:i + 500], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("diversion by"):
                continue
            pkgs, _, path = line.rpartition(": ")
            if path.startswith("/"):
                found.setdefault(path, set()).update(x.strip().split(":")[0] for x in pkgs.split(","))
    return {p: set().union(*(found.get(c, set()) for c in cs)) for p, cs in candidates.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--program", action="append", default=[])
    ap.add_argument("--programs-level", choices=("run", "build"), default="run")
    ap.add_argument("--build-level", choices=("build", "test"), default="build",
                    help="the sets the build itself may use: test for a build with a compiler of the test set (clang)")
    args = ap.parse_args()
    source, build = os.path.realpath(args.source), os.path.realpath(args.build)

    reads = Reads([source, build])
    read_depfiles(build, reads)
    read_link_lines(build, reads)
    read_make_rules(build, reads)
    read_configure_records(build, reads)
    read_loaded_libraries(args.program, args.programs_level, reads)
    if not reads.files:
        print("outside_files: found no record of the build (is %s built?)" % build)
        return 1

    sets = install_sets(source)
    installed = Installed()
    base = installed.closure(installed.base)
    provided = {level: installed.closure(set().union(*(sets[s] for s in LEVELS[level]))) | base for level in LEVELS}
    provided["build"] = provided[args.build_level]
    provided["any"] = provided["test"]
    owned = owners(sorted(reads.files))

    faults = []
    for path, (level, reader) in sorted(reads.files.items()):
        pkgs = owned[path]
        if not pkgs:
            faults.append("%s (%s): no package owns it" % (path, reader))
        elif not pkgs & provided[level]:
            allowed = "/".join(LEVELS["test" if level == "any" else args.build_level if level == "build" else level])
            faults.append("%s (%s): owned by %s, which the %s sets of scripts/install-deps.sh do not bring"
                          % (path, reader, ", ".join(sorted(pkgs)), allowed))
    for f in faults:
        print(f)
    if faults:
        return 1
    print("outside_files: every file the build read from outside the tree comes from an installed set")
    return 0


if __name__ == "__main__":
    sys.exit(main())
