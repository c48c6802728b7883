# Cross-builds for s390x Linux (big-endian) with Debian's cross compilers
# (g++-s390x-linux-gnu) and runs what it builds under qemu-user (qemu-s390x):
#   cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(QORVEN_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
