#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quiet and quick when they are all
# present; runs `apt-get update` only when something is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev lld pkg-config
    libsqlite3-dev libxml2-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev
    libcpp-httplib-dev libpoppler-cpp-dev libpng-dev libjpeg-dev libgif-dev libplist-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    curl coreutils ccache poppler-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
