# Cross build for 32-bit ARM with hardware floating point (Debian's armhf:
# a Raspberry Pi on a 32-bit system) with Debian's g++-arm-linux-gnueabihf,
# the tests run under qemu-user:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# tools/install-deps armhf installs what it needs.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(vextint_triple arm-linux-gnueabihf)
set(vextint_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
