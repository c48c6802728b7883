# Cross-builds for aarch64 Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu) and runs what it builds under qemu-user (qemu-aarch64):
#   cmake -S . -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(QORVEN_CROSS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
