# cmake -DPATTERN=REGEX -P version_output.cmake -- COMMAND [ARG...]
#
# Runs the command and matches its standard output alone against PATTERN.
# Wine may write its own complaints to standard error as a program ends; they
# are shown but are not the program's output.
set(command)
set(after_separator FALSE)
foreach(index RANGE 1 ${CMAKE_ARGC})
    if(index EQUAL CMAKE_ARGC)
        break()
    endif()
    if(after_separator)
        list(APPEND command "${CMAKE_ARGV${index}}")
    elseif(CMAKE_ARGV${index} STREQUAL "--")
        set(after_separator TRUE)
    endif()
endforeach()
if(NOT command)
    message(FATAL_ERROR "no command after --")
endif()

execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT errors STREQUAL "")
    message("standard error:\n${errors}")
endif()
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "exit status ${status}; standard output:\n${output}")
endif()
if(NOT output MATCHES "${PATTERN}")
    message(FATAL_ERROR "standard output does not match ${PATTERN}:\n${output}")
endif()
