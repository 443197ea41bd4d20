# Run by CPack once the files to pack are installed in its staging folder,
# before it packs them. CPACK_TOVEK_* come from packaging/CMakeLists.txt.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: packages are made by scripts/release.sh")
endif()
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(third_party bash ${CPACK_TOVEK_SOURCE_DIR}/packaging/third_party.sh)

if(CPACK_GENERATOR STREQUAL "ZIP")
    # The notices of the code from other projects in the programs, as a text
    # for Notepad like the zip's others: UTF-8 with a byte-order mark, CRLF.
    execute_process(
        COMMAND ${third_party} notices ${CPACK_TOVEK_BINARY_DIR} ${CPACK_TOVEK_PROGRAMS}
        OUTPUT_VARIABLE notices COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" "\r\n" notices "${notices}")
    string(ASCII 239 187 191 byte_order_mark)
    file(WRITE ${staged}/THIRD-PARTY-NOTICES.txt "${byte_order_mark}${notices}")

    # Laid out for a signature, and signed when the maker gives a
    # certificate, before they are packed.
    file(GLOB programs ${staged}/*.exe)
    execute_process(
        COMMAND bash ${CPACK_TOVEK_SOURCE_DIR}/packaging/authenticode.sh sign
                ${CPACK_TOVEK_PRODUCT_NAME} ${CPACK_TOVEK_HOMEPAGE} ${programs}
        COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_GENERATOR STREQUAL "DEB")
    # The copyright file: ours, then a paragraph for each component from
    # another project that the program contains or loads.
    list(GET CPACK_TOVEK_PROGRAMS 0 program)
    execute_process(
        COMMAND ${third_party} debian-copyright ${CPACK_TOVEK_BINARY_DIR}
                ${CPACK_TOVEK_BINARY_DIR}/packaging/copyright ${program}=usr/bin/tovekscan
        OUTPUT_FILE ${staged}/usr/share/doc/tovekscan/copyright COMMAND_ERROR_IS_FATAL ANY)
    # The compilers' .comment section, which a stripped program still
    # carries, goes as Debian's own packaging drops it.
    execute_process(
        COMMAND ${CPACK_TOVEK_STRIP} --remove-section=.comment --remove-section=.note ${staged}/usr/bin/tovekscan
        COMMAND_ERROR_IS_FATAL ANY)
endif()

# Every file and folder gets the time of the last commit, which the archive
# records, instead of the time of this build.
execute_process(
    COMMAND find ${staged} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
