#!/usr/bin/env bash
# The project's run command: installs what building needs (Debian), builds the
# gcc configuration, and runs zrmp4-inspect on its built-in sample stream.
# Arguments are passed to the inspector (e.g. --frames, --json, or a file,
# taken relative to the directory this is run from).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" gcc >&2
exec "$root/build/gcc/tools/zrmp4-inspect/zrmp4-inspect" "$@"
