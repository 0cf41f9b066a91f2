#!/bin/sh
# Writes the SOUND.CFG a player starts with until the set-up program saves another: a Sound
# Blaster at port 220h, IRQ 7, DMA 1, mixing at 16 kHz (the record's 8 bytes: card kind,
# reserved, port low and high, IRQ, DMA, rate low and high). The one place these bytes are
# written: the run command, the package and the page take them from here.
# Usage: default-sound-cfg.sh FILE
set -eu
[ $# = 1 ] || { echo "usage: default-sound-cfg.sh FILE" >&2; exit 2; }
tmp=$(mktemp "$(dirname "$1")/.SOUND.CFG.XXXXXX")
trap 'rm -f "$tmp"' EXIT
printf '\001\000\040\002\007\001\200\076' >"$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$1"
trap - EXIT
