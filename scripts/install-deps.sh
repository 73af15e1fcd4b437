#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # A compiler cache shared by every clone on the machine, and a fast linker (cmake/BuildSpeed.cmake).
  ccache mold
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpng-dev zlib1g-dev libjpeg-dev libtiff-dev
  # libdeflate: the PNG writer compresses its parallel segments with it.
  libdeflate-dev
  # qpdf's library builds the PDF writer's file structure; qpdf and poppler's tools check the
  # PDF files in the tests.
  libqpdf-dev qpdf poppler-utils
  # Tesseract recognises the text of searchable PDF files (Leptonica straightens crooked pages);
  # English is the language data the tests recognise with, osd the data that detects pages fed
  # sideways or upside down.
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-osd
  # SANE: the headers, the library with its backends (libsane1 carries the `test` backend the
  # SANE source's tests and benchmark scan from) and scanimage, the benchmark's baseline.
  libsane-dev libsane1 libsane-common sane-utils
  # The scan server: HTTP and XML for eSCL, Avahi to advertise it; libcurl is the tests' HTTP client and sane-airscan
  # the eSCL client they scan through.
  libmicrohttpd-dev libpugixml-dev libcurl4-openssl-dev sane-airscan libavahi-client-dev
  # Headless Chromium loads the server's web page and scans from it in the tests, driven over its
  # debugging pipe by a script of Python's standard library.
  chromium python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-wine
  pngcheck imagemagick python3-pil
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
