# Shared by scripts/run and scripts/test: install what is missing, configure and build.
# Usage: build_project <build-dir> [extra cmake arguments...]
set -euo pipefail

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build_project() {
  local dir="$1"
  shift
  "$project_root/scripts/install-deps"
  local werror=OFF
  [ "${TESMARA_WERROR:-0}" = "1" ] && werror=ON
  cmake -S "$project_root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTESMARA_WERROR="$werror" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
