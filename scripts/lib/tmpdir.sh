# Sourced by the scripts: a TMPDIR that is not a folder this user can write (one carried over
# from another machine or a chroot's host, say) falls back to /tmp, so that the compilers,
# apt, mktemp and the tests all find a place for their temporary files.
if [ -n "${TMPDIR:-}" ] && ! { [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ] && [ -x "$TMPDIR" ]; }; then
  echo "$(basename "$0"): TMPDIR=$TMPDIR cannot be written; using /tmp" >&2
  export TMPDIR=/tmp
fi
