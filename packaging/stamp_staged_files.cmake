# Run by CPack once the files to pack are installed in its staging folder:
# each file and folder gets the time of the last commit (SOURCE_DATE_EPOCH),
# which the archive records, instead of the time of this build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: packages are made by scripts/release.sh")
endif()
execute_process(
    COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
