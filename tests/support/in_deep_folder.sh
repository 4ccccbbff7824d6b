#!/bin/sh
# in_deep_folder.sh <command> [arguments...]
# Runs the command with TMPDIR and XDG_RUNTIME_DIR in a fresh folder whose path is 130 characters or more,
# as for a checkout deep below a home folder: the sockets of the program and of the tests must work
# wherever the temporary and runtime folders lie (a socket's address holds at most 107 bytes). The
# folder goes afterwards; the command's exit status is the script's.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/pk_deep_XXXXXX") || exit 1
deep=$base
while [ ${#deep} -lt 130 ]; do
  deep="$deep/a-checkout-folder-deep-below-home"
done
mkdir -p "$deep" && chmod 700 "$deep" || { rm -rf "$base"; exit 1; }
echo "deep folder (${#deep} characters): $deep"
TMPDIR=$deep XDG_RUNTIME_DIR=$deep "$@"
status=$?
rm -rf "$base"
exit $status
