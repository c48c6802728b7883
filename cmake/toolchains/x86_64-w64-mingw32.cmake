# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64-posix) and runs what it builds under wine (wine64):
#   cmake -S . -B build-windows --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# GoogleTest's own build also enables C. The posix flavour, because
# GoogleTest needs std::mutex and its threads.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables, the compiler's runtime and winpthread included, so wine
# needs none of the toolchain's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest and test discovery start the target's programs through this. The
# wine prefix lives in the build tree, so a build never touches the user's
# own and a fresh tree starts from a fresh one; wine's own diagnostics would
# land in the programs' standard error, where the tests read messages.
find_program(QORVEN_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all ${QORVEN_WINE})
