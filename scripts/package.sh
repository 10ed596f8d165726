#!/usr/bin/env bash
# Builds a Release build of its own (build-package/) and the Debian package from it; prints the
# package's control data. The package lands in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the program goes into the package: packaging need not build the tests and benchmarks.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build build-package -j"$(nproc)" --target pellmark-dealer
(cd build-package && cpack -G DEB)
package=$(ls -t build-package/pellmark-dealer_*.deb | head -1)
dpkg-deb -I "$package"
echo "Package: $package"
