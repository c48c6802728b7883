# What the Linux cross-builds share: Debian's cross compilers for
# QORVEN_CROSS_ARCH (set by the toolchain file that includes this one), and
# the target's programs run under qemu-user. QORVEN_CROSS_TRIPLET names the
# compilers where it is not "<arch>-linux-gnu"; QORVEN_CROSS_QEMU names the
# emulator where it is not "qemu-<arch>", and is "none" for a target that
# this machine runs itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QORVEN_CROSS_ARCH})
if(NOT QORVEN_CROSS_TRIPLET)
  set(QORVEN_CROSS_TRIPLET ${QORVEN_CROSS_ARCH}-linux-gnu)
endif()
if(NOT QORVEN_CROSS_QEMU)
  set(QORVEN_CROSS_QEMU qemu-${QORVEN_CROSS_ARCH})
endif()

# GoogleTest's own build also enables C.
set(CMAKE_C_COMPILER ${QORVEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QORVEN_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QORVEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables run under the emulator without the target's loader and
# libraries, so the emulator needs no library prefix.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest and test discovery start the target's programs through this.
if(NOT QORVEN_CROSS_QEMU STREQUAL "none")
  find_program(QORVEN_QEMU ${QORVEN_CROSS_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QORVEN_QEMU})
endif()
