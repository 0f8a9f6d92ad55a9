# The ZIP for Windows, all in one folder that a sysop unpacks anywhere:
# vextint.exe and three texts made for the sysop rather than for the
# developers, each as Windows shows texts (cmake/windows-text.cmake): a
# readme of the Windows build, the manual page rendered as plain text
# (with groff, since Windows has no man), and the copyright and licence as
# a plain text made from the Debian package's copyright file.
find_program(VEXTINT_GROFF groff REQUIRED)
set(windows_text ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake)
set(manual_plain ${PROJECT_BINARY_DIR}/vextint-manual.txt)
set(windows_texts)
# -c without colour escapes, -b -o -u without overstrikes for bold and
# underline: what a text editor shows as it is.
add_custom_command(OUTPUT ${manual_plain}
                   COMMAND ${VEXTINT_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/vextint.1 > ${manual_plain}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/vextint.1 VERBATIM)
set(copyright_plain ${PROJECT_BINARY_DIR}/vextint-copyright.txt)
add_custom_command(OUTPUT ${copyright_plain}
                   COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/debian/copyright
                           -DTEXT=${copyright_plain} -P ${PROJECT_SOURCE_DIR}/cmake/plain-copyright.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${PROJECT_SOURCE_DIR}/cmake/plain-copyright.cmake
                   VERBATIM)
# vextint_windows_text(SOURCE NAME): SOURCE as the ZIP's text NAME.
function(vextint_windows_text source name)
  set(text ${PROJECT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DTEXT=${text} -P ${windows_text}
                     DEPENDS ${source} ${windows_text} VERBATIM)
  set(windows_texts ${windows_texts} ${text} PARENT_SCOPE)
endfunction()
vextint_windows_text(${PROJECT_SOURCE_DIR}/docs/windows/readme.txt readme.txt)
vextint_windows_text(${manual_plain} vextint.txt)
vextint_windows_text(${copyright_plain} copyright.txt)
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

install(TARGETS vextint RUNTIME DESTINATION .)
install(FILES ${windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vextint)
set(CPACK_PACKAGE_FILE_NAME vextint-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
