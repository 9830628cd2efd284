# Cross-compiles the Windows build with MinGW-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run the .exe files through Wine when it is installed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which GCC's win32
# model lacks before GCC 13. The program itself starts no threads.
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
# Programs (Python, Wine) come from the build machine; libraries and headers
# only from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KHAYYAM_WINE NAMES wine wine64)
find_program(KHAYYAM_ENV env)
if(KHAYYAM_WINE AND KHAYYAM_ENV)
    # Quiet whatever the caller's environment says: Debian's wine wrapper
    # writes a notice on standard error at every start unless WINEDEBUG
    # turns the messages off, and the tests compare standard error. env
    # becomes wine, which keeps the very descriptors it was given, as the
    # tests of closed and redirected ones need (cmake -E env would run it
    # as a child with descriptors of its own).
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KHAYYAM_ENV} WINEDEBUG=-all ${KHAYYAM_WINE})
endif()
