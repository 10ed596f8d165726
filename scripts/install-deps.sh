#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need. Does nothing when all are there.
set -euo pipefail
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc
    tdsodbc unixodbc-dev libsqlite3-dev libxlsxwriter-dev
    googletest libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    fonts-liberation2 fonts-crosextra-carlito fonts-smc-meera
    python3-openpyxl gnumeric poppler-utils
    python3-apsw python3-tds
    python3-cryptography
    desktop-file-utils appstream
    dpkg-dev file
)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The program names the SQL Server driver "FreeTDS"; make sure unixODBC knows it by that name.
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
    $sudo odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini >/dev/null
fi
