# Hardening of the installed program: the protections Debian builds its own
# programs with, so that an overrun of a known buffer, a smashed stack or an
# overwritten jump table stops the program where it would otherwise go on.
# A sanitizer build (the fuzz build is one) does without them: the
# sanitizers check more, and glibc's fortified calls hide some of their
# findings. The linker options are ELF's, so the block is for Linux only.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VEXTINT_SANITIZE)
  # glibc takes buffer sizes from the optimiser and warns (an error here)
  # when asked for the checks without optimisation. Some compilers define
  # the macro themselves; undefining it first keeps that from a warning too.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_compile_options(-fstack-protector-strong)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
