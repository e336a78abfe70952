# What the toolchain files for other Linux machines share: each sets CSV_CROSS_TARGET (the GNU
# triple, e.g. aarch64-linux-gnu) and includes this. Debian's cross compilers g++-TRIPLE build
# where they are installed; else clang does, with the target's C and C++ libraries and binutils
# from Debian's cross packages (libstdc++-12-dev-ARCH-cross, libc6-dev-ARCH-cross,
# binutils-TRIPLE), which, unlike g++-TRIPLE, can be installed beside g++-multilib. Programs run
# under qemu-user.
string(REGEX REPLACE "-.*" "" csv_cross_arch ${CSV_CROSS_TARGET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${csv_cross_arch})
set(CMAKE_LIBRARY_ARCHITECTURE ${CSV_CROSS_TARGET})
find_program(csv_cross_gxx ${CSV_CROSS_TARGET}-g++)
if(csv_cross_gxx)
  set(CMAKE_C_COMPILER ${CSV_CROSS_TARGET}-gcc)
  set(CMAKE_CXX_COMPILER ${csv_cross_gxx})
else()
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${CSV_CROSS_TARGET})
  set(CMAKE_CXX_COMPILER_TARGET ${CSV_CROSS_TARGET})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${CSV_CROSS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target libraries come from the cross sysroot first, even where the machine has that
# architecture's own libraries too (Debian multiarch), which the guest would else find first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${csv_cross_arch} -L /usr/${CSV_CROSS_TARGET}
  -E LD_LIBRARY_PATH=/usr/${CSV_CROSS_TARGET}/lib)
