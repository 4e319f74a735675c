# Writes the commit the build comes from into a small source file, rewriting it only when the
# commit changes so that a build of the same commit compiles nothing again.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P commit_stamp.cmake
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND head)
        set(commit ${head})
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff --quiet HEAD --
                        RESULT_VARIABLE dirty ERROR_QUIET)
        if(dirty)
            string(APPEND commit "-modified")
        endif()
    endif()
endif()
set(text "// Generated at build time: the commit this program was built from.\n")
string(APPEND text "#include \"app/build_commit.h\"\n\n")
string(APPEND text "namespace vx {\nconst char* const kBuildCommit = \"${commit}\";\n}\n")
file(WRITE ${OUTPUT}.new "${text}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
