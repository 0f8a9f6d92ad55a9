# Hardening of the installed program: the protections Debian builds its own
# programs with, so that an overrun of a known buffer, a smashed stack or an
# overwritten jump table stops the program where it would otherwise go on.
# A sanitizer build (the fuzz build is one) does without them: the
# sanitizers check more, and glibc's fortified calls hide some of their
# findings. The linker options are ELF's, so the block is for Linux only.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VEXTINT_SANITIZE)
  # glibc takes buffer sizes from the optimiser and warns when asked for
  # the checks without optimisation: they are asked for where the last -O
  # of the build's flags (a packager's CXXFLAGS among them) optimises.
  # Some compilers define the macro themselves; undefining it first keeps
  # that from a warning too.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(POP_BACK levels level)
  if(level AND NOT level MATCHES "-O0$")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  add_compile_options(-fstack-protector-strong)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
