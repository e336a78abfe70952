# What the toolchain files for other Linux machines share: each sets CSV_CROSS_TARGET (the GNU
# triple, e.g. aarch64-linux-gnu) and includes this. Debian's cross compilers g++-TRIPLE build;
# programs run under qemu-user.
string(REGEX REPLACE "-.*" "" csv_cross_arch ${CSV_CROSS_TARGET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${csv_cross_arch})
set(CMAKE_LIBRARY_ARCHITECTURE ${CSV_CROSS_TARGET})
set(CMAKE_C_COMPILER ${CSV_CROSS_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${CSV_CROSS_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CSV_CROSS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target libraries come from the cross sysroot first, even where the machine has that
# architecture's own libraries too (Debian multiarch), which the guest would else find first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${csv_cross_arch} -L /usr/${CSV_CROSS_TARGET}
  -E LD_LIBRARY_PATH=/usr/${CSV_CROSS_TARGET}/lib)
