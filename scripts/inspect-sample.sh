#!/usr/bin/env bash
# The project's run command: installs what building needs (Debian), builds the
# gcc configuration, and runs zrmp4-inspect on its built-in sample stream.
# Arguments are passed to the inspector (e.g. --frames, --json, or a file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh gcc >&2
exec build/gcc/tools/zrmp4-inspect/zrmp4-inspect "$@"
