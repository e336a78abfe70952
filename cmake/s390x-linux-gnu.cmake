# Cross-compiling for s390x Linux with Debian's g++-s390x-linux-gnu, programs run under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DLUA_INCLUDE_DIR=DIR && cmake --build build-s390x --target unit_tests
# builds the unit tests (GoogleTest from its source), which ctest in build-s390x runs under qemu;
# the module itself needs DIR to hold the target's Lua headers.
set(CSV_CROSS_TARGET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
