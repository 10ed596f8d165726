# Cross-compiling for 64-bit Windows on Debian with MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Used for the libraries built from source (Qt, SQLite,
# libxlsxwriter) and for the program itself; scripts/windows.sh drives both.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLMARK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLMARK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLMARK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLMARK_MINGW_TRIPLET}-windres)

# The Windows libraries built from source live in one prefix outside the source tree.
if(DEFINED ENV{PELLMARK_WINDOWS_CACHE})
    set(PELLMARK_WINDOWS_PREFIX "$ENV{PELLMARK_WINDOWS_CACHE}/prefix")
else()
    set(PELLMARK_WINDOWS_PREFIX "$ENV{HOME}/.cache/pellmark-windows/prefix")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${PELLMARK_MINGW_TRIPLET} ${PELLMARK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's code generators (moc, uic, rcc) run on the build machine: Debian's own Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config must see only the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${PELLMARK_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
