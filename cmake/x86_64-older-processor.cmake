# What the builds for older x86-64 processors share: the toolchain files
# beside this one set khayyam_qemu_cpu (a processor qemu-user emulates) and
# khayyam_processor_lacks (what it lacks of the build machine's, which the
# test processor_model checks the tests' processor lacks), then include it.
# The program is built as usual, by the build machine's own compiler, and
# its tests run under qemu-x86_64 as that processor, so that the row text's
# choice of path meets a processor without AVX2.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Without qemu the tests would run on this processor and prove nothing.
find_program(KHAYYAM_QEMU qemu-x86_64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KHAYYAM_QEMU} -cpu ${khayyam_qemu_cpu})
