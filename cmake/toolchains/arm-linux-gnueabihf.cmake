# Cross-builds for 32-bit ARM Linux with hardware floating point (armhf) with
# Debian's cross compilers (g++-arm-linux-gnueabihf) and runs what it builds
# under qemu-user (qemu-arm):
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(QORVEN_CROSS_ARCH arm)
set(QORVEN_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
