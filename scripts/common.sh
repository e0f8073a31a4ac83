# Shared by the scripts: install what is missing, configure and build.
# Usage: build_project <build-dir> [extra cmake arguments...]
# The set of packages to install is $deps_set (run, test or ci; test unless set).
set -euo pipefail

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ccache, where the machine has it, lets the several builds of CI share their work.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The tests' precompiled headers: ccache takes them when told that a header made during the
# build, and its time macros, are meant.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# The build without Qt: scripts/test-no-gui tests it, scripts/test-windows compares with its
# companion. Its files are written with POSIX calls alone, as on a Mac or a BSD.
no_gui_options=(-DTESMARA_GUI=OFF -DTESMARA_BENCH=OFF -DTESMARA_PORTABLE_OUTPUT=ON)

# Usage: configure_project <build-dir> [extra cmake arguments...]
configure_project() {
  local dir="$1"
  shift
  "$project_root/scripts/install-deps" "${deps_set:-test}"
  local werror=OFF
  [ "${TESMARA_WERROR:-0}" = "1" ] && werror=ON
  cmake -S "$project_root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTESMARA_WERROR="$werror" "$@" >/dev/null
}

build_project() {
  configure_project "$@"
  cmake --build "$1" -j "$(nproc)"
}
