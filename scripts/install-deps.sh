#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Volen need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins
    libcups2-dev libmspack-dev zlib1g-dev libfontconfig-dev
    libgtest-dev libgmock-dev
    cups cups-client cups-bsd poppler-utils qpdf desktop-file-utils fonts-dejavu-core shared-mime-info
    # Faces fontconfig gives for "Courier New" and the like (Type 1 and CFF), and a second
    # PDF reader for the text the PDFs carry.
    fonts-urw-base35 mupdf-tools
    locales
    # The run on a real X server: the server, a small window manager, and xcb for the test.
    xvfb openbox libxcb1-dev
    strace
)

# The tests also run under a locale whose decimal separator is a comma.
test_locale="de_DE.UTF-8"
have_test_locale() {
    locale -a 2>/dev/null | grep -qix "de_DE\.utf-\?8"
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && have_test_locale && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! have_test_locale; then
    # Uncomment the locale's line in /etc/locale.gen, or add it once, then generate.
    if grep -q "^# *${test_locale} UTF-8" /etc/locale.gen 2>/dev/null; then
        $sudo sed -i "s/^# *\(${test_locale} UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^${test_locale} UTF-8" /etc/locale.gen 2>/dev/null; then
        echo "${test_locale} UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen
fi
