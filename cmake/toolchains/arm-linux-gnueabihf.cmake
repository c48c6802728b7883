# Cross-builds for 32-bit ARM Linux with hardware floating point (armhf) with
# Debian's cross compilers (g++-arm-linux-gnueabihf) and runs what it builds
# under qemu-user (qemu-arm):
#   cmake -S . -B build-armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(QORVEN_CROSS_ARCH arm)
set(QORVEN_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# g++ notes on every std::vector insert that the argument passing of such
# calls changed in GCC 7.1; all of this build's code comes from one
# compiler, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
