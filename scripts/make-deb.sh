#!/usr/bin/env bash
# Builds the Debian package build/deb/quorvalen2_<version>_<arch>.deb: the two programs
# (qv-02 and qv-02-setup in /usr/games, built with Debian's hardening flags), the issue
# builder qv-build in /usr/bin with its guide, the sample issue in /usr/share/games/quorvalen2,
# desktop entries, icon, AppStream metainfo, manual pages, the copyright file and lintian's
# overrides (each with its reason). Installs the run and build packages it needs first.
# Usage: make-deb.sh [--help]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/tmpdir.sh

case "${1:-}" in
  -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
  "") ;;
  *) echo "make-deb.sh: no arguments expected (--help)" >&2; exit 2 ;;
esac

step() { echo "make-deb.sh: $*"; }

bash scripts/install-deps.sh run build

version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
arch=$(dpkg --print-architecture)
build=build/deb-build
out=build/deb
stage=$out/root
deb=$out/quorvalen2_${version}_${arch}.deb
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

step "building $version with Debian's hardening flags in $build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DQV_INSTALLED_ISSUE_DIR=/usr/share/games/quorvalen2 -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,--as-needed" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qv-02 setup qv-build sample_issue mkicon

step "laying out the package in $stage"
rm -rf "$out"
mkdir -p "$stage/DEBIAN"
games=$stage/usr/games
data=$stage/usr/share/games/quorvalen2
doc=$stage/usr/share/doc/quorvalen2
install -d -m755 "$games" "$stage/usr/bin" "$data" "$doc" "$stage/usr/share/applications" "$stage/usr/share/metainfo" \
  "$stage/usr/share/man/man6" "$stage/usr/share/man/man1"
for p in qv-02:qv-02 setup:qv-02-setup; do
  install -m755 "$build/issue/${p%%:*}" "$games/${p##*:}"
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$games/${p##*:}"
  # Also found where PATH leaves /usr/games out: root's, sudo's secure path, a plain su.
  ln -s "../games/${p##*:}" "$stage/usr/bin/${p##*:}"
done
# The issue builder: a tool, so in /usr/bin; its --run finds qv-02 in ../games.
install -m755 "$build/tools/builder/qv-build" "$stage/usr/bin/qv-build"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/qv-build"
gzip -9n < packaging/qv-build.1 > "$stage/usr/share/man/man1/qv-build.1.gz"
install -m644 docs/making-an-issue.md "$doc/making-an-issue.md"
for f in qv-02.001 QV-02.002 qv-02.003 qv-02.004 qv-02.005 qv-02.006 qv-02.cfg; do
  install -m644 "$build/issue/$f" "$data/$f"
done
# The default sound card, as the run command writes it.
sh scripts/lib/default-sound-cfg.sh "$data/SOUND.CFG"
install -m644 packaging/example.quorvalen.Quorvalen2.desktop packaging/example.quorvalen.Quorvalen2.Setup.desktop \
  "$stage/usr/share/applications/"
install -m644 packaging/example.quorvalen.Quorvalen2.metainfo.xml "$stage/usr/share/metainfo/"
for size in 32 64 128; do
  icons=$stage/usr/share/icons/hicolor/${size}x${size}/apps
  install -d -m755 "$icons"
  "$build/tools/icon/mkicon" --size "$size" "$icons/quorvalen2.png" >/dev/null
  chmod 644 "$icons/quorvalen2.png"
done
for m in qv-02.6 qv-02-setup.6; do
  gzip -9n < "packaging/$m" > "$stage/usr/share/man/man6/$m.gz"
done
install -m644 packaging/copyright "$doc/copyright"
install -d -m755 "$stage/usr/share/lintian/overrides"
install -m644 packaging/lintian-overrides "$stage/usr/share/lintian/overrides/quorvalen2"
gzip -9n < packaging/changelog > "$doc/changelog.gz"
chmod 644 "$stage"/usr/share/man/man6/*.gz "$stage"/usr/share/man/man1/*.gz "$doc/changelog.gz"

step "working out the library dependencies"
shlibs=$out/shlibs
mkdir -p "$shlibs/debian"
printf 'Source: quorvalen2\n\nPackage: quorvalen2\nArchitecture: any\n' > "$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "../root/usr/games/qv-02" "../root/usr/games/qv-02-setup" "../root/usr/bin/qv-build" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
rm -rf "$shlibs"

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  packaging/control.in > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# Written under a name of its own and renamed when whole: a failed or interrupted build leaves
# no half-written package behind.
partial=$out/.quorvalen2_${version}_${arch}.deb.partial
trap 'rm -f "$partial"' EXIT
trap 'exit 130' INT TERM
dpkg-deb --root-owner-group -Zxz --build "$stage" "$partial" >/dev/null
mv -f "$partial" "$deb"
trap - EXIT INT TERM
rm -rf "$stage"
step "wrote $deb (depends: $depends)"
