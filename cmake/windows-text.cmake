# cmake -DSOURCE=FILE -DTEXT=FILE -P windows-text.cmake
# Writes SOURCE as a text for Windows: lines ended by CR LF, as Notepad and
# type want them, and nothing beyond ASCII, which reads the same in every
# code page a console may have. A character beyond it stops the build.
file(READ "${SOURCE}" text)
string(REPLACE "\r" "" text "${text}")
string(REGEX MATCH "[^\t\n -~][^\n]*" beyond "${text}")
if(beyond)
  message(FATAL_ERROR "${SOURCE} holds a character beyond ASCII, where it reads: ${beyond}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TEXT}" "${text}")
