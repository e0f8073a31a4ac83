# Cross-builds for 64-bit ARM Linux with Debian's cross compiler and the arm64 packages of the
# libraries (dpkg --add-architecture arm64; scripts/install-deps arm64 does both). The tests
# then run through qemu-user, which CTest puts before each of them.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# The cross compiler's own C and C++ libraries live in its sysroot; every other library's
# arm64 package sits beside this machine's in the multiarch folders below /.
set(sysroot /usr/${triple})
set(CMAKE_FIND_ROOT_PATH ${sysroot} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Not through binfmt_misc, which a machine may lack: the emulator is named. A program loads
# with the loader of Debian's arm64 C library (-L /), which the libraries' arm64 packages bring
# and which a program finds before the sysroot's: the sysroot's loader beside that C library
# hangs a thread on its first wait. The sysroot serves the linker only.
find_program(TESMARA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESMARA_QEMU_AARCH64} -L /)
