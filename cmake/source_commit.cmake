# cmake -DSOURCE_DIR=... -DOUTPUT=... -P source_commit.cmake
# Writes OUTPUT, a header with TOVEK_SOURCE_COMMIT: the first 12 hex digits
# of the commit the sources are, ", modified" after them when tracked files
# differ from it, or "unknown". Run at every build, it rewrites OUTPUT only
# when that text changes, so that a build of an unchanged tree recompiles
# nothing.
#
# A source archive made by git archive has the commit in
# res/source_commit.txt (export-subst). A clone has it from git, asked only
# when SOURCE_DIR is the top of the work tree: a tree unpacked inside some
# other repository must not take that repository's commit.

file(READ "${SOURCE_DIR}/res/source_commit.txt" archived)
string(STRIP "${archived}" archived)
set(commit unknown)
if(archived MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${archived}" 0 12 commit)
else()
    find_program(GIT git)
    if(GIT)
        execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${SOURCE_DIR}" source)
        endif()
        if(NOT failed AND top STREQUAL source)
            execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse HEAD
                            OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
            if(NOT failed AND head MATCHES "^[0-9a-f]+$")
                string(SUBSTRING "${head}" 0 12 commit)
                # No optional locks: a build must not hold the index that the
                # developer's own git commands are writing.
                execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" diff --quiet HEAD --
                                RESULT_VARIABLE modified OUTPUT_QUIET ERROR_QUIET)
                if(modified EQUAL 1)
                    string(APPEND commit ", modified")
                endif()
            endif()
        endif()
    endif()
endif()

set(text "#pragma once\n\n// Written at every build by cmake/source_commit.cmake.\n#define TOVEK_SOURCE_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
