# Puts the page's bundled script into the shell: cmake -DSHELL= -DSCRIPT= -DOUTPUT= -P web-page.cmake
file(READ ${SHELL} shell)
file(READ ${SCRIPT} script)
# The script sits inside a <script> element, which its own text must not end.
string(FIND "${script}" "</script" early_end)
if(NOT early_end EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} holds \"</script\", which would end the page's script early")
endif()
string(FIND "${shell}" "<!-- tamsel:script -->" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SHELL} has no <!-- tamsel:script --> for the script")
endif()
string(REPLACE "<!-- tamsel:script -->" "<script>\n${script}</script>" page "${shell}")
file(WRITE ${OUTPUT} "${page}")
