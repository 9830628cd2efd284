# Cross-compiles for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Tests run under qemu-aarch64 (Debian: qemu-user).

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(khayyam_triplet aarch64-linux-gnu)
set(khayyam_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
