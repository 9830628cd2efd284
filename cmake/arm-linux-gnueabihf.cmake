# Cross-compiles for 32-bit ARM Linux, hard-float: armhf (Debian: g++-arm-linux-gnueabihf):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# Tests run under qemu-arm (Debian: qemu-user).

set(CMAKE_SYSTEM_PROCESSOR arm)
set(khayyam_triplet arm-linux-gnueabihf)
set(khayyam_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
