# What the program needs beside it on Windows, installed into bin/ with it: Qt's DLLs and the
# plug-ins it loads, the MinGW run-time, SQLite (shared by Qt's SQLite driver and the program),
# libxlsxwriter and zlib. Made for the MinGW cross build of scripts/windows.sh, where Qt's own
# deployment tool (windeployqt, a Windows program) is not at hand.

# The directory a run-time DLL of the compiler lies in, as the compiler itself reports it.
function(pellmark_compiler_file name out)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler's ${name} was not found.")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The folders where the DLLs that the program and its tests load are found; scripts/windows.sh
# hands them to Wine as WINEPATH.
set(PELLMARK_WINDOWS_DLL_DIRS "")

set(pellmark_runtime_dlls "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
    pellmark_compiler_file(${dll} path)
    list(APPEND pellmark_runtime_dlls "${path}")
endforeach()

find_file(PELLMARK_SQLITE_DLL sqlite3.dll PATH_SUFFIXES bin REQUIRED)
find_file(PELLMARK_XLSXWRITER_DLL libxlsxwriter.dll PATH_SUFFIXES bin REQUIRED)
list(APPEND pellmark_runtime_dlls "${PELLMARK_SQLITE_DLL}" "${PELLMARK_XLSXWRITER_DLL}")

foreach(dll IN LISTS pellmark_runtime_dlls)
    get_filename_component(dir "${dll}" DIRECTORY)
    list(APPEND PELLMARK_WINDOWS_DLL_DIRS "${dir}")
endforeach()

set(pellmark_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(pellmark_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
list(APPEND PELLMARK_WINDOWS_DLL_DIRS "${pellmark_qt_bin}")
list(REMOVE_DUPLICATES PELLMARK_WINDOWS_DLL_DIRS)

install(FILES ${pellmark_runtime_dlls}
              ${pellmark_qt_bin}/Qt6Core.dll ${pellmark_qt_bin}/Qt6Gui.dll ${pellmark_qt_bin}/Qt6Widgets.dll
              ${pellmark_qt_bin}/Qt6Sql.dll ${pellmark_qt_bin}/Qt6PrintSupport.dll
        DESTINATION ${CMAKE_INSTALL_BINDIR})
# The plug-ins, in the folders beside the program where Qt looks for them.
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${pellmark_qt_plugins}/${plugin} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
endforeach()

# The tests of a cross build run under Wine, through a script that finds the DLLs above.
if(CMAKE_CROSSCOMPILING)
    set(pellmark_wine_dll_path "")
    foreach(dir IN LISTS PELLMARK_WINDOWS_DLL_DIRS)
        string(REPLACE "/" "\\" dir "Z:${dir}")
        string(APPEND pellmark_wine_dll_path "${dir};")
    endforeach()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-test.sh.in ${CMAKE_BINARY_DIR}/wine-test.sh @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test.sh)
endif()
