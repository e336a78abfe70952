# Cross-compiling for aarch64 Linux with Debian's g++-aarch64-linux-gnu, programs run under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DLUA_INCLUDE_DIR=DIR && cmake --build build-aarch64 --target unit_tests
# builds the unit tests (GoogleTest from its source), which ctest in build-aarch64 runs under qemu;
# the module itself needs DIR to hold the target's Lua headers.
set(CSV_CROSS_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
