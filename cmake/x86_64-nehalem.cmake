# An x86-64 processor of 2008, without AVX (Debian: qemu-user):
#   cmake -S . -B build-nehalem -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-nehalem.cmake
# Tests run under qemu-x86_64 -cpu Nehalem.

set(khayyam_qemu_cpu Nehalem)
set(khayyam_processor_lacks avx avx2)
include(${CMAKE_CURRENT_LIST_DIR}/x86_64-older-processor.cmake)
