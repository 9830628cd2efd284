# An x86-64 processor of 2011, with AVX but without AVX2 (Debian: qemu-user):
#   cmake -S . -B build-sandybridge -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-sandybridge.cmake
# Tests run under qemu-x86_64 -cpu SandyBridge, less two features qemu
# cannot emulate and would otherwise warn of on every start.

set(khayyam_qemu_cpu SandyBridge,-x2apic,-tsc-deadline)
set(khayyam_processor_lacks avx2)
include(${CMAKE_CURRENT_LIST_DIR}/x86_64-older-processor.cmake)
