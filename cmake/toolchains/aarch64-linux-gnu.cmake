# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 libraries installed through multiarch
# (tools/install-deps.sh lists them). The programs and the tests run under
# qemu-user.
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 && ctest --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The compiler's sysroot is "/": the arm64 libraries live beside the host's,
# under the multiarch folders (/usr/lib/aarch64-linux-gnu), and the compiler
# and linker already look there. CMake runs the tests, gtest_discover_tests'
# listing included, through this emulator.
#
# The programs run on the multiarch run time, the dynamic loader
# /lib/ld-linux-aarch64.so.1 included (libc6:arm64, which every arm64
# library above depends on), hence "-L /". The cross toolchain's own copy
# in /usr/aarch64-linux-gnu (-L /usr/aarch64-linux-gnu) would pair its
# loader with the multiarch libc.so.6 that the host's loader cache names,
# two builds of glibc that need not agree on the loader's private data: in
# Debian 12 they do not, and the first pthread_create never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)

# Headers and libraries from the target's folders, programs (code generators,
# test helpers) from the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)

# pkg-config must describe the arm64 libraries (zstd, Cairo), not the host's:
# Debian's per-triplet pkg-config reads only the target's .pc folders.
find_program(PKG_CONFIG_EXECUTABLE NAMES aarch64-linux-gnu-pkg-config)
