# Sourced by the other scripts: installs what the build, the tests and the benchmarks need from Debian's
# packages (only when something is missing), and generates the comma-decimal locale the tests run under.

PALLASKOP_PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes (scripts/fuzz.sh)
  clang libclang-rt-dev
  # running the GUI and its tests without a display
  xvfb xauth x11-utils xdotool libgl1-mesa-dri qt6-qpa-plugins fonts-liberation
  # oracles and independent checkers used by the tests and benchmarks; strace ends or fails a program at a
  # chosen system call (the kill at each step of a replacement)
  python3 python3-numpy python3-scipy python3-tifffile python3-pydicom python3-pil python3-opencv
  dbus-daemon strace libtiff-tools imagemagick dcmtk libgdcm-tools libjpeg-turbo-progs libimage-exiftool-perl pngcheck
  # real disks for the tests of saves on other file systems: ext4 and exFAT images made (mkfs.ext4, mkfs.exfat)
  # and mounted on loop devices, exFAT also through its FUSE driver
  e2fsprogs exfatprogs exfat-fuse
  # reference of the registration benchmark
  elastix
  locales
)

# ccache keys on paths below the base folder relatively, so a fresh clone elsewhere (CI) reuses the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

pallaskop_missing_packages() {
  local p missing=()
  for p in "${PALLASKOP_PACKAGES[@]}"; do
    # dpkg -s also succeeds for a removed package whose configuration files remain: read its status.
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed$' || missing+=("$p")
  done
  echo "${missing[@]}"
}

pallaskop_install_packages() {
  local missing
  missing=$(pallaskop_missing_packages)
  if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
      echo "Installing: $missing"
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq || { echo "apt-get update failed"; return 1; }
      # shellcheck disable=SC2086
      apt-get install -y -qq --no-install-recommends $missing || { echo "Installing the packages failed"; return 1; }
    else
      echo "Missing packages. Install them with:"
      echo "  sudo apt-get install -y $missing"
      return 1
    fi
  fi
  pallaskop_generate_locale
}

pallaskop_generate_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then
      sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
      grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
      locale-gen >/dev/null
    else
      echo "note: the de_DE.UTF-8 locale is missing; locale tests will skip (run locale-gen as root)"
    fi
  fi
}

pallaskop_jobs() {  # PALLASKOP_JOBS limits the parallelism (default: every core)
  echo "${PALLASKOP_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# ccache caches the files compiled with a precompiled header (and the header itself) only when told that
# the header's macros and time stamps need not be checked; the launcher carries that to every build of the
# tree, also one started by hand.
PALLASKOP_CCACHE_LAUNCHER="env;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"

pallaskop_configure() {  # pallaskop_configure <build dir> <cmake args...>
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$PALLASKOP_CCACHE_LAUNCHER" \
    -DCMAKE_C_COMPILER_LAUNCHER="$PALLASKOP_CCACHE_LAUNCHER" "$@" >/dev/null
}
