# Run by the dist target: the committed tree of SOURCE_DIR as a .tar.gz at ARCHIVE, its files
# under PREFIX. Only what is committed goes in, never build directories or uncommitted files;
# with a tracked file changed and not committed it makes none, as the archive would not be
# the tree that was built and tested.
find_program(git git)
if(git)
  execute_process(COMMAND ${git} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
endif()
if(NOT git OR failed OR NOT top)
  message(FATAL_ERROR "dist: ${SOURCE_DIR} is not a git checkout; a source archive is made "
                      "from the committed tree of one")
endif()
get_filename_component(top "${top}" REALPATH)
get_filename_component(source "${SOURCE_DIR}" REALPATH)
if(NOT top STREQUAL source)
  message(FATAL_ERROR "dist: ${SOURCE_DIR} is not a git checkout of its own (it lies in ${top}); "
                      "a source archive is made from the committed tree of one")
endif()
execute_process(COMMAND ${git} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dist: git status failed in ${SOURCE_DIR}")
endif()
if(changes)
  message(FATAL_ERROR "dist: tracked files have uncommitted changes, which the archive would "
                      "leave out; commit them or undo them first:\n${changes}")
endif()
execute_process(COMMAND ${git} -C ${SOURCE_DIR} archive --format=tar.gz --prefix=${PREFIX}
                        -o ${ARCHIVE} HEAD
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dist: git archive failed")
endif()
message(STATUS "dist: ${ARCHIVE}")
