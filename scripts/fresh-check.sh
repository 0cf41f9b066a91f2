#!/usr/bin/env bash
# Proves the install steps on a fresh machine: lays a minimal Debian 12 root (mmdebstrap or
# debootstrap, from the mirror this machine's apt uses; the root's tarball is cached), puts
# a clean clone of the project's committed state in it and there runs the README's two
# commands (the run command headless, with a short key script), then builds the Debian
# package, installs it with apt, checks it with lintian and plays it as an ordinary user
# with an empty home. Needs root (chroot and mounts). Logs go to the work folder.
# Usage: fresh-check.sh [--keep] [--refresh-root] [--help]
#   --keep          leave the work folder (root and logs) in place afterwards
#   --refresh-root  make the cached root tarball anew
# Environment: QV_FRESH_CACHE (tarball folder, default ~/.cache/quorvalen2),
#              TMPDIR (where the work folder goes, default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

keep=0
refresh=0
for arg in "$@"; do
  case "$arg" in
    -h | --help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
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
mkdir -p "$cache"
if [ "$refresh" = 1 ] || [ ! -s "$tarball" ]; then
  if ! command -v mmdebstrap >/dev/null && ! command -v debootstrap >/dev/null; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null
  fi
  say "laying a minimal Debian 12 root from $mirror (cached in $tarball)"
  if command -v mmdebstrap >/dev/null; then
    mmdebstrap --quiet --variant=minbase --mode=root bookworm "$tarball.new" "$mirror"
  else
    b=$(mktemp -d)
    debootstrap --variant=minbase bookworm "$b" "$mirror" >/dev/null
    tar -C "$b" -cf "$tarball.new" . && rm -rf --one-file-system "$b"
  fi
  mv "$tarball.new" "$tarball"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-fresh-check.XXXXXX")
root=$work/root
logs=$work/logs
mkdir -p "$root" "$logs"
mounts=(proc dev dev/pts tmp)
cleanup() {
  local m
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    m=$root/${mounts[i]}
    mountpoint -q "$m" && umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  for m in "${mounts[@]}"; do
    mountpoint -q "$root/$m" && { echo "fresh-check.sh: $root/$m is still mounted; left $work" >&2; return; }
  done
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
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts" 2>/dev/null || true
mount -t tmpfs tmpfs "$root/tmp"

[ -z "$(git -C "$repo" status --porcelain)" ] || say "note: uncommitted changes are not in the clone"
git clone -q --no-hardlinks "$repo" "$root/root/qv"
say "cloned $(git -C "$repo" rev-parse --short HEAD) into the root"

# Runs a command in the root as root, in the clone, its output in logs/NAME.log.
in_root() {
  local name=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb /bin/bash -c "cd /root/qv && $*" > "$logs/$name.log" 2>&1
}
show_log() { tail -n 25 "$logs/$1.log" | sed 's/^/  | /'; }

say "README test command: bash scripts/run-tests.sh (log: $logs/tests.log)"
in_root tests 'bash scripts/run-tests.sh' || { show_log tests; fail "the README's test command"; }
say "  $(grep -E 'tests passed' "$logs/tests.log" | tail -n1)"

say "README run command, headless: bash scripts/run-magazine.sh"
in_root run 'QV_HOST=headless QV_KEYS="Enter wait:1500 Esc" timeout 900 bash scripts/run-magazine.sh' ||
  { show_log run; fail "the README's run command"; }
grep -q 'Quorvalen Issue Numero 2' "$logs/run.log" || { show_log run; fail "the run command did not reach the closing lines"; }

say "package: bash scripts/make-deb.sh"
in_root deb 'bash scripts/make-deb.sh' || { show_log deb; fail "building the package"; }
deb=$(cd "$root/root/qv" && ls build/deb/quorvalen2_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package built"
say "  built $deb"

say "package: apt-get install ./$deb, and lintian"
in_root install "DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$deb" || { show_log install; fail "the package does not install"; }
in_root lintian "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lintian >/dev/null && lintian $deb" ||
  true
if grep -E '^(E|W):' "$logs/lintian.log"; then fail "lintian reports errors or warnings"; fi
grep -q 'lintian' "$root/var/lib/dpkg/status" || { show_log lintian; fail "lintian did not install"; }
say "  lintian: no errors, no warnings"

# The reference: the build tree's own programs, in a copy of its issue, on a fixed clock.
cat > "$root/tmp/play.sh" <<'EOF'
#!/bin/bash
# play.sh PROGRAM DIR CAPTURES KEYS [AUDIO]: runs PROGRAM headless in DIR on a fixed clock.
set -u
mkdir -p "$3"
cd "$2" && QV_HOST=headless QV_RTC=1997-12-31T23:59:59 QV_CAPTURE_DIR="$3" QV_KEYS="$4" QV_AUDIO="${5:-none}" \
  "$1" > "$3/stdout" 2>&1
EOF
chmod 755 "$root/tmp/play.sh"
keys='wait:1500 shot:intro Enter wait:500 text:menu Esc'
in_root reference "cp -r build/default/issue /tmp/reference && rm -f /tmp/reference/qv-02 /tmp/reference/setup &&
  cp build/default/play/SOUND.CFG /tmp/reference/ && /tmp/play.sh \$PWD/build/default/issue/qv-02 /tmp/reference /tmp/ref '$keys'" ||
  { show_log reference; fail "the build tree's qv-02 did not run"; }

say "package: the installed qv-02 as an ordinary user with an empty home"
cat > "$root/tmp/user.sh" <<EOF
#!/bin/bash
set -u
copy=\$HOME/.local/share/quorvalen2
mkdir -p /tmp/elsewhere
fail() { echo "user: \$*"; exit 1; }
[ -z "\$(ls -A "\$HOME" | grep -v '^\.\(bashrc\|profile\|bash_logout\)\$')" ] || fail "the home is not empty"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u1 '$keys' wav:/tmp/u1/sound.wav || fail "the first run failed (\$?)"
cmp -s /tmp/u1/intro.png /tmp/ref/intro.png || fail "the intro differs from the build tree's"
cmp -s /tmp/u1/menu.txt /tmp/ref/menu.txt || fail "the menu differs from the build tree's"
grep -q 'run Quorvalen 1 times' /tmp/u1/menu.txt || fail "the first run does not count 1"
[ -n "\$(tail -c +45 /tmp/u1/sound.wav | tr -d '\\000' | head -c 1)" ] || fail "the first run played no sound"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u2 '$keys' || fail "the second run failed (\$?)"
grep -q 'run Quorvalen 2 times' /tmp/u2/menu.txt || fail "the second run does not count 2"
[ -z "\$(ls -A /tmp/elsewhere)" ] || fail "the programs wrote into the folder they started in"
# Set-up: the card None, then Save and Exit; the next run plays no sound.
/tmp/play.sh qv-02-setup /tmp/elsewhere /tmp/s 'Enter Up Enter Down Enter' || fail "qv-02-setup failed (\$?)"
grep -q 'Setup file saved' /tmp/s/stdout || fail "qv-02-setup did not save"
[ "\$(head -c 1 "\$copy/SOUND.CFG" | od -An -tu1 | tr -d ' ')" = 0 ] || fail "SOUND.CFG in the user's copy is not the saved one"
/tmp/play.sh qv-02 /tmp/elsewhere /tmp/u3 '$keys' wav:/tmp/u3/sound.wav || fail "the third run failed (\$?)"
grep -q 'run Quorvalen 3 times' /tmp/u3/menu.txt || fail "the third run does not count 3"
[ ! -s /tmp/u3/sound.wav ] || fail "the run after set-up did not take the saved card (it still plays sound)"
echo ok
EOF
chmod 755 "$root/tmp/user.sh"
in_root user "useradd -m qvreader && su qvreader -c /tmp/user.sh" || true
grep -qx ok "$logs/user.log" || { show_log user; fail "$(grep -m1 '^user:' "$logs/user.log" || echo 'the user runs failed')"; }
say "  same intro and menu as the build tree's; counts 1, 2, 3; qv-02-setup's SOUND.CFG read by the next run"

say "package: apt-get remove leaves the user's copy"
in_root remove 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quorvalen2' || { show_log remove; fail "the package does not remove"; }
[ ! -e "$root/usr/games/qv-02" ] || fail "qv-02 is still installed"
copy=$root/home/qvreader/.local/share/quorvalen2
[ -s "$copy/qv-02.001" ] && [ "$(od -An -tu1 "$copy/qv-02.cfg" | tr -d ' ')" = 3 ] && [ -s "$copy/SOUND.CFG" ] ||
  fail "the user's copy did not stay"

say "passed: both README commands and the package work on a fresh Debian 12 root ($(($(date +%s) - start)) s)"
