# What the Linux cross builds share; each toolchain file beside this one sets
# CMAKE_SYSTEM_PROCESSOR, khayyam_triplet (the Debian cross compiler's prefix)
# and khayyam_qemu (the qemu-user program for that processor), then includes it.
# Tests run the programs through qemu-user when it is installed, with the
# target's libraries from the cross compiler's root.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${khayyam_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${khayyam_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${khayyam_triplet})
# Programs (Python, qemu) come from the build machine; libraries and headers
# only from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KHAYYAM_QEMU ${khayyam_qemu})
if(KHAYYAM_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KHAYYAM_QEMU} -L /usr/${khayyam_triplet})
endif()
