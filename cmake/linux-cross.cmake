# What the Linux cross builds share (cmake/aarch64-linux-gnu.cmake,
# cmake/arm-linux-gnueabihf.cmake), for a Debian build machine with the
# target architecture added to dpkg (multiarch): the cross compiler of
# Debian's g++-TRIPLE package, the target's libraries and pkg-config files
# where multiarch puts them, and qemu-user to run the target's programs.
# Set before it: CMAKE_SYSTEM_PROCESSOR, vextint_triple, vextint_qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${vextint_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${vextint_triple})

# The target's headers, libraries and CMake packages, never the build
# machine's; programs (cmake, pkg-config, strace) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${vextint_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${vextint_triple}/pkgconfig:/usr/share/pkgconfig)

# ctest, the test discovery and every program a test starts run under
# qemu-user, with the target's own dynamic loader and libraries, which
# multiarch installs beside the build machine's.
find_program(VEXTINT_QEMU ${vextint_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXTINT_QEMU})
