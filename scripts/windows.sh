#!/usr/bin/env bash
# Builds the program for 64-bit Windows on Debian 12 with MinGW-w64, runs its tests under Wine and
# makes the setup program, build-windows/pellmark-dealer-<version>-win64.exe.
#
#   bash scripts/windows.sh             all of it
#   bash scripts/windows.sh toolchain   only the Windows libraries
#   bash scripts/windows.sh test        the libraries, the build and the tests under Wine
#   bash scripts/windows.sh package     the libraries, the build and the checked setup program
#
# The first run builds Qt, SQLite and libxlsxwriter for Windows from Debian's sources (about half
# an hour on two cores, 3.5 GB of space while it runs) into $PELLMARK_WINDOWS_CACHE, by default
# ~/.cache/pellmark-windows; later runs reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
stage=${1:-all}

cache=${PELLMARK_WINDOWS_CACHE:-$HOME/.cache/pellmark-windows}
prefix=$cache/prefix
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
jobs=$(nproc)
qt_version=6.4.2

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

log() { printf '\n== %s\n' "$*"; }

# Runs a long command with its output in a log file; shows the log's end when it fails.
logged() {
    local name=$1
    shift
    mkdir -p "$cache/logs"
    if ! "$@" >"$cache/logs/$name.log" 2>&1; then
        tail -40 "$cache/logs/$name.log"
        echo "windows.sh: $name failed; the whole log is $cache/logs/$name.log" >&2
        exit 1
    fi
}

install_packages() {
    local packages=(
        g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
        wine wine64 nsis cmake ninja-build pkg-config dpkg-dev
        qt6-base-dev qt6-base-dev-tools
        xvfb xauth x11-utils xdotool
        tdsodbc unixodbc python3-tds python3-apsw python3-cryptography
    )
    local missing=()
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        $sudo apt-get update -qq
        $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# Debian's source packages, through an apt configuration of our own: the system's sources list
# stays as it is.
fetch_source() {
    local package=$1 apt_dir=$cache/apt
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$cache/src"
    if [ ! -s "$apt_dir/sources.list.d/deb-src.sources" ]; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                >"$apt_dir/sources.list.d/deb-src.sources"
        else
            grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
                >"$apt_dir/sources.list.d/deb-src.list"
        fi
    fi
    local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                   -o "Dir::State::Lists=$apt_dir/lists")
    if [ -z "$(ls "$apt_dir/lists" | grep -i source || true)" ]; then
        logged apt-update apt-get "${options[@]}" update
    fi
    (cd "$cache/src" && logged "source-$package" apt-get "${options[@]}" source "$package")
}

source_folder() { ls -d "$cache/src/$1"-*/ 2>/dev/null | head -1; }

build_sqlite() {
    [ -f "$prefix/bin/sqlite3.dll" ] && return
    log "SQLite for Windows"
    [ -n "$(source_folder sqlite3)" ] || fetch_source sqlite3
    local src
    src=$(source_folder sqlite3)
    # The amalgamation is made on the build machine, then compiled for Windows as one DLL that
    # Qt's SQLite driver and the program share.
    if [ ! -f "$src/sqlite3.c" ]; then
        (cd "$src" && logged sqlite-configure ./configure --disable-tcl \
            && logged sqlite-amalgamation make sqlite3.c sqlite3.h)
    fi
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    logged sqlite-dll $triplet-gcc-posix -O2 -shared -o "$prefix/bin/sqlite3.dll" \
        -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE \
        -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_THREADSAFE=1 \
        -DSQLITE_API='__declspec(dllexport)' \
        "$src/sqlite3.c" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$prefix/include/" 2>/dev/null || cp "$src/sqlite3.h" "$prefix/include/"
}

build_xlsxwriter() {
    [ -f "$prefix/lib/pkgconfig/xlsxwriter.pc" ] && return
    log "libxlsxwriter for Windows"
    [ -n "$(source_folder libxlsxwriter)" ] || fetch_source libxlsxwriter
    local build=$cache/build/xlsxwriter
    logged xlsxwriter-configure cmake -G Ninja -S "$(source_folder libxlsxwriter)" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON
    logged xlsxwriter-build cmake --build "$build" -j"$jobs"
    logged xlsxwriter-install cmake --install "$build"
    # Its pkg-config file is written for Unix installs only.
    if [ ! -f "$prefix/lib/pkgconfig/xlsxwriter.pc" ]; then
        mkdir -p "$prefix/lib/pkgconfig"
        cat >"$prefix/lib/pkgconfig/xlsxwriter.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: xlsxwriter
Description: A C library for creating Excel XLSX files
Version: $(sed -n 's/.*LXW_VERSION "\(.*\)"/\1/p' "$prefix/include/xlsxwriter.h")
Libs: -L\${libdir} -lxlsxwriter
Cflags: -I\${includedir}
PC
    fi
    rm -rf "$build"
}

build_qt() {
    [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && return
    log "Qt $qt_version for Windows (about half an hour the first time)"
    [ -n "$(source_folder qt6-base)" ] || fetch_source qt6-base
    local build=$cache/build/qt started=$SECONDS
    rm -rf "$build"
    logged qt-configure cmake -G Ninja -S "$(source_folder qt6-base)" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DBUILD_WITH_PCH=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_pkg_config=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_odbc=ON \
        -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
        -DFEATURE_sql_db2=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_system_zlib=OFF \
        -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a"
    logged qt-build cmake --build "$build" -j"$jobs"
    logged qt-install cmake --install "$build"
    rm -rf "$build"
    echo "Qt built in $(( (SECONDS - started) / 60 )) min; the cache holds $(du -sh "$cache" | cut -f1)"
}

build_toolchain() {
    install_packages
    mkdir -p "$cache"
    # Two runs at once must not build into the same prefix.
    exec 9>"$cache/.lock"
    flock 9
    build_sqlite
    build_xlsxwriter
    build_qt
    flock -u 9
}

build_dir=$source_dir/build-windows
export PELLMARK_WINDOWS_CACHE=$cache

build_program() {
    log "the program and its tests for Windows"
    cmake --preset windows-mingw >/dev/null
    cmake --build --preset windows-mingw -j"$jobs"
}

# A Wine prefix of its own, made once: the first start of Wine takes a while.
wine_prefix() {
    local prefix=$1
    if [ ! -f "$prefix/system.reg" ]; then
        WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
        WINEPREFIX=$prefix wineserver -w || true
    fi
}

run_tests() {
    log "the tests under Wine"
    export WINEPREFIX=$cache/wine-tests WINEDEBUG=-all
    wine_prefix "$WINEPREFIX"
    # The Linux side's programs (the test SQL Server, the PDF and workbook readers), for the tests.
    mkdir -p "$cache/logs"
    coproc TEST_HOST { /usr/bin/python3 "$source_dir/tests/fixtures/test_host.py"; }
    local line=""
    read -r -t 20 line <&"${TEST_HOST[0]}" || true
    export PELLMARK_TEST_HOST=127.0.0.1:${line#LISTENING }
    # Every test program runs; a test case that cannot run under Wine says so itself (QSKIP with
    # the reason), and the wrapper collects those lines.
    export PELLMARK_WINE_SKIPS=$cache/logs/wine-skips.txt
    : >"$PELLMARK_WINE_SKIPS"
    local summary=$cache/logs/wine-ctest.log status=0
    ctest --preset windows-mingw -j"$jobs" 2>&1 | tee "$summary" || status=1
    exec {TEST_HOST[1]}>&-
    wineserver -k 2>/dev/null || true
    local total failed
    total=$(sed -n 's/.*tests failed out of \([0-9]*\)/\1/p' "$summary" | tail -1)
    failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$summary" | tail -1)
    echo
    echo "Under Wine: ${total:-0} test programs ran, $(( ${total:-0} - ${failed:-0} )) passed, ${failed:-0} failed."
    echo "Test cases skipped inside them, with the reason: $(wc -l <"$PELLMARK_WINE_SKIPS")"
    sed 's/^SKIP *: //' "$PELLMARK_WINE_SKIPS" | sort | sed 's/^/  /'
    return $status
}

make_setup() {
    log "the setup program"
    cmake --build --preset windows-mingw -j"$jobs" --target pellmark-dealer
    (cd "$build_dir" && cpack -G NSIS >"$cache/logs/cpack.log" 2>&1) || { tail -30 "$cache/logs/cpack.log"; exit 1; }
    setup=$(ls -t "$build_dir"/pellmark-dealer-*-win64.exe | head -1)
    echo "Setup program: $setup ($(du -h "$setup" | cut -f1))"
}

# Installs the setup program silently into a new Wine prefix, starts the installed program on an
# Xvfb display with Wine's own windowing, waits for its window "Login", then uninstalls.
check_setup() {
    log "the setup program under Wine"
    local prefix=$cache/wine-setup display=:$((90 + RANDOM % 9))
    rm -rf "$prefix"
    export WINEPREFIX=$prefix WINEDEBUG=-all
    wine_prefix "$prefix"
    local folder="$prefix/drive_c/Program Files/Pellmark Dealer Client"
    wine "$setup" /S
    wineserver -w
    [ -f "$folder/bin/pellmark-dealer.exe" ] || { echo "windows.sh: the setup program installed nothing in $folder" >&2; exit 1; }
    # For all users when the installer runs as an administrator (as under Wine), else the user's own.
    local entry
    entry=$(find "$prefix/drive_c" -path '*Start Menu/Programs/Pellmark Dealer Client/Pellmark Dealer Client.lnk' | head -1)
    [ -n "$entry" ] || { echo "windows.sh: the setup program made no Start-menu entry" >&2; exit 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    DISPLAY=$display wine "$folder/bin/pellmark-dealer.exe" >/dev/null 2>&1 &
    local seen=""
    for _ in $(seq 60); do
        if DISPLAY=$display xdotool search --name '^Login$' >/dev/null 2>&1; then
            seen=yes
            break
        fi
        sleep 1
    done
    if [ -n "${PELLMARK_WINDOWS_SCREENSHOT:-}" ] && [ -n "$seen" ]; then
        sleep 2
        DISPLAY=$display import -window root "$PELLMARK_WINDOWS_SCREENSHOT" 2>/dev/null || true
    fi
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    [ -n "$seen" ] || { echo "windows.sh: the installed program showed no window \"Login\" within 60 s" >&2; exit 1; }
    echo "The installed program showed its window \"Login\"."
    wine "$folder/Uninstall.exe" /S
    wineserver -w
    sleep 2 # the uninstaller copies itself and goes on from the copy
    wineserver -w
    if [ -e "$folder/bin/pellmark-dealer.exe" ]; then
        echo "windows.sh: the uninstaller left $folder behind" >&2
        exit 1
    fi
    echo "Installed, started and uninstalled cleanly."
    rm -rf "$prefix"
}

case $stage in
    toolchain) build_toolchain ;;
    test) build_toolchain; build_program; run_tests ;;
    package) build_toolchain; build_program; make_setup; check_setup ;;
    all)
        build_toolchain
        build_program
        status=0
        run_tests || status=$?
        make_setup
        check_setup
        exit $status
        ;;
    *) echo "windows.sh: unknown stage $stage (toolchain, test, package or all)" >&2; exit 2 ;;
esac
