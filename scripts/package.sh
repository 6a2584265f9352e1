#!/usr/bin/env bash
# Builds the Debian package build/orvanix_<version>_<arch>.deb with CPack and checks it with
# lintian when lintian is installed. The build folder (default build) may be given; it is
# configured as the README's first command configures it, so the package holds that build.
# Install it with: sudo apt-get install ./build/orvanix_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target zsa zsactl zsa_worker package_documents
rm -f "$build"/orvanix_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/orvanix_*.deb)
if command -v lintian >/dev/null; then
  # Errors fail the build; warnings and the rest are shown.
  lintian --fail-on error "$deb"
fi
echo "Package: $deb"
