# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX threads, for std::thread)
# and its zlib; the header-only libraries are this machine's. The programs run under wine,
# which CTest puts before each of them.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The target's own libraries are in its sysroot; the header-only ones (CLI11, nlohmann-json,
# toml++) are found in this machine's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Their packages name /usr/include as the place of their headers, which also holds this
# machine's C library: it comes after the target's own headers, never before them.
# mingw-w64's own printf and scanf, correctly rounded as C requires, not the system's older
# C library's.
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "-idirafter /usr/include")

# One file that runs on any Windows: the compiler's runtime, the threads and zlib linked in.
set(ZLIB_LIBRARY /usr/${triple}/lib/libz.a)
set(ZLIB_INCLUDE_DIR /usr/${triple}/include)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TESMARA_WINE64 NAMES wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESMARA_WINE64})
