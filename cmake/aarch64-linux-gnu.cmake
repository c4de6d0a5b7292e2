# Cross build for 64-bit ARM Linux against a Debian arm64 sysroot (tools/cross makes one):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DVARNEK_SYSROOT=<sysroot>
#
# Libraries, headers, pkg-config files and CMake packages come from the sysroot only; build-time
# tools (brotli, msgfmt, node) are the build machine's. Test programs run under user-mode
# emulation with the sysroot as their library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)

# try_compile projects read this file again and see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEK_SYSROOT)
if(NOT VARNEK_SYSROOT OR NOT EXISTS "${VARNEK_SYSROOT}/usr/include")
  message(FATAL_ERROR "VARNEK_SYSROOT must name an arm64 sysroot (tools/cross arm64 makes one)")
endif()
set(CMAKE_SYSROOT "${VARNEK_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${CMAKE_SYSROOT}")
