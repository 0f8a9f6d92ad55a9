# The ZIP for Windows: vextint.exe, the README, and the manual page as
# plain text (rendered here with groff, since Windows has no man), all in
# one folder that a sysop unpacks wherever he likes.
find_program(VEXTINT_GROFF groff REQUIRED)
set(manual_text ${PROJECT_BINARY_DIR}/vextint.txt)
# -c without colour escapes, -b -o -u without overstrikes for bold and
# underline: what a text editor shows as it is.
add_custom_command(OUTPUT ${manual_text}
                   COMMAND ${VEXTINT_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/vextint.1 > ${manual_text}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/vextint.1 VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manual_text})

install(TARGETS vextint RUNTIME DESTINATION .)
install(FILES README.md ${manual_text} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vextint)
set(CPACK_PACKAGE_FILE_NAME vextint-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
