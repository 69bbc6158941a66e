# Installs what the build and the tests need, skipping what is present.
# Sourced by scripts/demo, scripts/test and scripts/build; runs as root on a
# fresh Debian machine (uses sudo when not root and it is available).

SFX_APT_PACKAGES=(
  cmake make g++ clang libclang-rt-dev pkg-config file
  zlib1g-dev libdeflate-dev libzopfli-dev libgtest-dev liblzma-dev libssl-dev
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32 xvfb xauth x11-utils
  python3 zip unzip p7zip-full libarchive-tools time
  imagemagick fonts-wqy-zenhei
  osslsigncode openssl
)

sfx_as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "need root to run: $*" >&2; return 1; fi
}

sfx_install_deps() {
  local missing=() p
  for p in "${SFX_APT_PACKAGES[@]}"; do
    case "$p" in
      wine32) dpkg-query -W -f='${Status}' "wine32:i386" 2>/dev/null | grep -q 'ok installed' || missing+=("wine32:i386") ;;
      *) dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sfx_as_root dpkg --add-architecture i386
  fi
  sfx_as_root apt-get update -q
  sfx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
