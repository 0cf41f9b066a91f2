#!/usr/bin/env bash
# Proves the install steps on a fresh machine: lays a minimal Debian 12 root (mmdebstrap or
# debootstrap, from the mirror this machine's apt uses; the root's tarball is cached), puts
# a clean clone of the project's committed state in it and there runs the README's two
# commands (first the run command, headless with a short key script), then builds the Debian
# package, installs it with apt, checks it with lintian and plays it as an ordinary user
# with an empty home (in a login shell, as a newcomer has it), installs it again over
# itself as an upgrade would and removes it. Needs root (chroot and mounts). Logs go to
# the work folder. The packages the root downloads are kept beside the tarball, so a
# second run fetches nothing it already has.
# Usage: fresh-check.sh [--keep] [--refresh-root] [--help]
#   --keep          leave the work folder (root and logs) in place afterwards
#   --refresh-root  make the cached root tarball anew (and forget the kept packages)
# Environment: QV_FRESH_CACHE (tarball and package folder, default ~/.cache/quorvalen2),
#              TMPDIR (where the work folder goes, default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh
repo=$PWD

keep=0
refresh=0
for arg in "$@"; do
  case "$arg" in
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --keep) keep=1 ;;
    --refresh-root) refresh=1 ;;
    *) echo "fresh-check.sh: unknown option '$arg' (--help)" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "fresh-check.sh: needs root (it uses chroot and mounts)" >&2; exit 2; }

start=$(date +%s)
say() { printf 'fresh-check.sh [%3ds] %s\n' "$(($(date +%s) - start))" "$*"; }
fail() { say "FAILED: $*"; exit 1; }

# The mirror this machine's apt uses (one-line or deb822 sources), Debian's own otherwise.
mirror=$(grep -rhoE 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
  head -n1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

cache=${QV_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvalen2}
tarball=$cache/bookworm-minbase.tar
debs=$cache/apt-archives
mkdir -p "$cache"
if [ "$refresh" = 1 ] || [ ! -s "$tarball" ]; then
  rm -rf "$debs"
  if ! command -v mmdebstrap >/dev/null && ! command -v debootstrap >/dev/null; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null
  fi
  say "laying a minimal Debian 12 root from $mirror (cached in $tarball)"
  partial=$cache/.bookworm-minbase.partial.tar
  rm -f "$partial"
  if command -v mmdebstrap >/dev/null; then
    mmdebstrap --quiet --variant=minbase --mode=root --format=tar bookworm "$partial" "$mirror"
  else
    b=$(mktemp -d)
    debootstrap --variant=minbase bookworm "$b" "$mirror" >/dev/null
    tar -C "$b" -cf "$partial" . && rm -rf --one-file-system "$b"
  fi
  mv "$partial" "$tarball"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-fresh-check.XXXXXX")
root=$work/root
logs=$work/logs
mkdir -p "$root" "$logs"
# Everything mounted at or under the root, the deepest first.
mounted() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 {print $2}' /proc/self/mounts | sort -r; }
# Ends what still runs inside the root (by process id: those whose root folder it is).
end_root_processes() {
  local sig p pids
  for sig in TERM KILL; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -"$sig" "${pids[@]}" 2>/dev/null || true
    sleep 2
  done
}
cleanup() {
  local m
  trap '' INT TERM
  end_root_processes
  # Keep the packages the root downloaded for the next run.
  if [ -d "$root/var/cache/apt/archives" ]; then
    mkdir -p "$debs"
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$debs" {} + 2>/dev/null || true
  fi
  # Unmount before anything is removed: never delete through a mount of the host's /dev.
  for m in $(mounted); do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  if [ -n "$(mounted)" ]; then
    echo "fresh-check.sh: still mounted under $root, so $work is left in place:" >&2
    mounted >&2
    return
  fi
  if [ "$keep" = 1 ]; then
    echo "fresh-check.sh: work folder kept: $work"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap "exit 130" INT TERM

say "unpacking the root in $root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [ -d "$debs" ]; then
  say "  $(find "$debs" -name '*.deb' | wc -l) packages kept from earlier runs"
  # Linked when on the same file system (apt only ever adds or deletes these files), else copied.
  find "$debs" -maxdepth 1 -name '*.deb' -exec cp -l -t "$root/var/cache/apt/archives" {} + 2>/dev/null ||
    find "$debs" -maxdepth 1 -name '*.deb' -exec cp -n -t "$root/var/cache/apt/archives" {} +
fi
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts" 2>/dev/null || true
mount -t tmpfs tmpfs "$root/tmp"

[ -z "$(git -C "$repo" status --porcelain)" ] || say "note: uncommitted changes are not in the clone"
git clone -q --no-hardlinks "$repo" "$root/root/qv"
say "cloned $(git -C "$repo" rev-parse --short HEAD) into the root"

# Runs a command and waits for it, so that an interrupt or a TERM is handled (the root
# cleaned up) at once rather than when the command ends.
in_background() {
  (
    trap - INT QUIT # as a command in the foreground has them
    exec "$@"
  ) &
  wait $!
}
# Runs a command in the root as root, in the clone, its output in logs/NAME.log.
in_root() {
  local name=$1
  shift
  in_background chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb /bin/bash -c "cd /root/qv && $*" > "$logs/$name.log" 2>&1
}
show_log() { tail -n 25 "$logs/$1.log" | sed 's/^/  | /'; }

# The run command first, as a reader would: it proves that the run and build packages alone
# build the magazine and play it.
say "README run command, headless: bash scripts/run-magazine.sh (log: $logs/run.log)"
in_root run 'QV_HOST=headless QV_KEYS="Enter wait:1500 Esc" timeout 900 bash scripts/run-magazine.sh' ||
  { show_log run; fail "the README's run command"; }
grep -q 'Quorvalen Issue Numero 2' "$logs/run.log" || { show_log run; fail "the run command did not reach the closing lines"; }
for p in libgtest-dev xvfb sox tmux; do
  ! chroot "$root" dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "the run command installed $p, a test package"
done

say "README test command: bash scripts/run-tests.sh (log: $logs/tests.log)"
in_root tests 'bash scripts/run-tests.sh' || { show_log tests; fail "the README's test command"; }
grep -q 'tests passed' "$logs/tests.log" || { show_log tests; fail "the test command ran no tests"; }
say "  $(grep -E 'tests passed' "$logs/tests.log" | tail -n1)"

say "package: bash scripts/make-deb.sh"
in_root deb 'bash scripts/make-deb.sh' || { show_log deb; fail "building the package"; }
deb=$(cd "$root/root/qv" && ls build/deb/quorvalen2_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package built"
say "  built $deb"

say "package: apt-get install ./$deb, and lintian"
in_root install "DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$deb" || { show_log install; fail "the package does not install"; }
in_root path '[ "$(command -v qv-02)" = /usr/bin/qv-02 ] && [ "$(command -v qv-02-setup)" = /usr/bin/qv-02-setup ]' ||
  fail "the programs are not found on a PATH without /usr/games (root's)"
in_root lintian "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lintian >/dev/null && lintian --display-info --show-overrides $deb" ||
  lintian_failed=1
if grep -E '^(E|W):' "$logs/lintian.log"; then fail "lintian reports errors or warnings"; fi
[ -z "${lintian_failed-}" ] || { show_log lintian; fail "lintian did not install or did not finish"; }
say "  lintian: no errors, no warnings ($(grep -c '^I:' "$logs/lintian.log") notes, $(grep -c '^O:' "$logs/lintian.log") overridden)"
grep -E '^[IO]:' "$logs/lintian.log" | sed 's/^/  | /' || true

# Runs the programs headless on a fixed clock; the capture folder is the programs' to make.
cat > "$root/tmp/play.sh" <<'EOF'
#!/bin/bash
# play.sh PROGRAM DIR CAPTURES KEYS [AUDIO]: runs PROGRAM headless in DIR, its output in CAPTURES.out.
set -u
cd "$2" && QV_HOST=headless QV_RTC=1997-12-31T23:59:59 QV_CAPTURE_DIR="$3" QV_KEYS="$4" QV_AUDIO="${5:-none}" \
  "$1" > "$3.out" 2>&1
EOF
chmod 755 "$root/tmp/play.sh"
keys='wait:1500 shot:intro Enter wait:500 text:menu Esc'

# The ordinary user who plays, in a login shell as a newcomer has it: HOME, PATH and no XDG
# variables from the login; the root's clone open for reading, as a shared build tree is.
in_root useradd 'useradd -m qvreader && chmod o+x /root' || { show_log useradd; fail "cannot add the user"; }
as_user() { # as_user NAME SCRIPT: SCRIPT run by qvreader in a login shell, its output in logs/NAME.log
  in_background chroot "$root" /usr/bin/env -i TERM=dumb /bin/su -l qvreader -c "$2" > "$logs/$1.log" 2>&1 || true
  grep -qx ok "$logs/$1.log" || { show_log "$1"; fail "$(grep -m1 '^user:' "$logs/$1.log" || echo "the user's $1 runs failed")"; }
}
cat > "$root/tmp/user-lib.sh" <<'EOF'
set -u
copy=$HOME/.local/share/quorvalen2
fail() { echo "user: $*"; exit 1; }
mkdir -p /tmp/elsewhere
EOF

say "package: the installed qv-02 as an ordinary user with an empty home"
cat > "$root/tmp/user.sh" <<EOF
. /tmp/user-lib.sh
[ -z "\$(ls -A "\$HOME" | grep -v '^\.\(bashrc\|profile\|bash_logout\)\$')" ] || fail "the home is not empty"
[ -z "\${XDG_DATA_HOME-}\${XDG_CONFIG_HOME-}" ] || fail "the login set XDG folders"
case ":\$PATH:" in *:/usr/games:*) ;; *) fail "the login's PATH has no /usr/games" ;; esac
# The reference: the build tree's own qv-02 in a copy of its issue (with a home of its own,
# so the user's stays empty).
cp -r /root/qv/build/default/issue /tmp/reference && rm -f /tmp/reference/qv-02 /tmp/reference/setup &&
  cp /root/qv/build/default/play/SOUND.CFG /tmp/reference/ || fail "cannot copy the build tree's issue"
HOME=/tmp/refhome /tmp/play.sh /root/qv/build/default/issue/qv-02 /tmp/reference /tmp/ref '$keys' ||
  fail "the build tree's qv-02 did not run (\$?)"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u1 '$keys' wav:/tmp/u1.wav || fail "the first run failed (\$?)"
cmp -s /tmp/u1/intro.png /tmp/ref/intro.png || fail "the intro differs from the build tree's"
cmp -s /tmp/u1/menu.txt /tmp/ref/menu.txt || fail "the menu differs from the build tree's"
grep -q 'run Quorvalen 1 times' /tmp/u1/menu.txt || fail "the first run does not count 1"
[ -n "\$(tail -c +45 /tmp/u1.wav | tr -d '\\000' | head -c 1)" ] || fail "the first run played no sound"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u2 '$keys' || fail "the second run failed (\$?)"
grep -q 'run Quorvalen 2 times' /tmp/u2/menu.txt || fail "the second run does not count 2"
[ -z "\$(ls -A /tmp/elsewhere)" ] || fail "the programs wrote into the folder they started in"
# Set-up: the card None, then Save and Exit; the next run plays no sound.
/tmp/play.sh qv-02-setup /tmp/elsewhere /tmp/s 'Enter Up Enter Down Enter' || fail "qv-02-setup failed (\$?)"
grep -q 'Setup file saved' /tmp/s.out || fail "qv-02-setup did not save"
[ "\$(head -c 1 "\$copy/SOUND.CFG" | od -An -tu1 | tr -d ' ')" = 0 ] || fail "SOUND.CFG in the user's copy is not the saved one"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u3 '$keys' wav:/tmp/u3.wav || fail "the third run failed (\$?)"
grep -q 'run Quorvalen 3 times' /tmp/u3/menu.txt || fail "the third run does not count 3"
[ ! -s /tmp/u3.wav ] || fail "the run after set-up did not take the saved card (it still plays sound)"
# A data file of the copy spoilt: the upgrade's refresh below must mend it.
printf 'spoilt' >> "\$copy/qv-02.001"
echo ok
EOF
as_user user "bash /tmp/user.sh"
say "  same intro and menu as the build tree's; counts 1, 2, 3; qv-02-setup's SOUND.CFG read by the next run"

say "package: installed again over itself, as an upgrade: the counter and SOUND.CFG stay"
in_root upgrade "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall ./$deb" ||
  { show_log upgrade; fail "the package does not install over itself"; }
cat > "$root/tmp/user-upgrade.sh" <<EOF
. /tmp/user-lib.sh
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u4 '$keys' wav:/tmp/u4.wav || fail "the run after the upgrade failed (\$?)"
grep -q 'run Quorvalen 4 times' /tmp/u4/menu.txt || fail "the run after the upgrade does not count 4"
[ ! -s /tmp/u4.wav ] || fail "the upgrade lost the saved sound card"
cmp -s "\$copy/qv-02.001" /usr/share/games/quorvalen2/qv-02.001 || fail "the copy's articles were not refreshed"
echo ok
EOF
as_user upgrade-user "bash /tmp/user-upgrade.sh"
say "  counts 4, the saved card kept, the copy's other files refreshed"

say "package: apt-get remove leaves the user's copy"
in_root remove 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quorvalen2' || { show_log remove; fail "the package does not remove"; }
[ ! -e "$root/usr/games/qv-02" ] || fail "qv-02 is still installed"
copy=$root/home/qvreader/.local/share/quorvalen2
[ -s "$copy/qv-02.001" ] && [ "$(od -An -tu1 "$copy/qv-02.cfg" | tr -d ' ')" = 4 ] && [ -s "$copy/SOUND.CFG" ] ||
  fail "the user's copy did not stay"

say "passed: both README commands and the package work on a fresh Debian 12 root ($(($(date +%s) - start)) s)"
