# Cross-builds for 32-bit x86 Linux with Debian's cross compilers
# (g++-i686-linux-gnu). An x86-64 kernel with its 32-bit support runs the
# static programs itself, without an emulator:
#   cmake -S . -B build-i686 --toolchain cmake/toolchains/i686-linux-gnu.cmake
set(QORVEN_CROSS_ARCH i686)
set(QORVEN_CROSS_QEMU none)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
