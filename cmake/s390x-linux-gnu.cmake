# Cross-compiles for IBM Z Linux, big-endian (Debian: g++-s390x-linux-gnu):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# Tests run under qemu-s390x (Debian: qemu-user).

set(CMAKE_SYSTEM_PROCESSOR s390x)
set(khayyam_triplet s390x-linux-gnu)
set(khayyam_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
