#!/usr/bin/env bash
# Builds Pallaskop (Release) and starts it with the given arguments: scripts/run.sh [DATASET] [switches]
# Without arguments it opens the demo dataset (tools/make_demo_dataset writes it on first use).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
pallaskop_install_packages
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
pallaskop_configure build-release -DCMAKE_BUILD_TYPE=Release -DPALLASKOP_BENCH=OFF
cmake --build build-release -j "$(pallaskop_jobs)" --target Pallaskop make_demo_dataset
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Pallaskop needs a display, and none is set (DISPLAY is empty)."
  echo "Run it inside a virtual one:   xvfb-run -a scripts/run.sh${*:+ $*}"
  echo "or without any window:         QT_QPA_PLATFORM=offscreen scripts/run.sh${*:+ $*}"
  exit 2
fi
if [ $# -eq 0 ]; then
  # No dataset given: show the demo dataset (written once into the cache folder) in three views.
  demo=$(build-release/bin/make_demo_dataset)
  export PALLASKOP_OPEN_FOR_3D=1
  exec build-release/bin/Pallaskop "$demo"
fi
exec build-release/bin/Pallaskop "$@"
