# Cross build for 64-bit ARM (Debian's arm64: a Raspberry Pi 3, 4 or 5
# on a 64-bit system) with Debian's g++-aarch64-linux-gnu, the tests run
# under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# tools/install-deps arm64 installs what it needs.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(vextint_triple aarch64-linux-gnu)
set(vextint_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
