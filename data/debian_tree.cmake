# Run by CPack on the staged install tree before it is packed: adds what
# Debian asks of every package and the plain install leaves out.

file(GLOB_RECURSE staged_docs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/veltrane")
list(FILTER staged_docs INCLUDE REGEX "/share/doc/veltrane$")
if(NOT staged_docs)
  message(FATAL_ERROR "debian_tree: no share/doc/veltrane in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(GET staged_docs 0 doc)
get_filename_component(share "${doc}/../.." ABSOLUTE)

# The licence as Debian's copyright file; LICENSE itself would be a duplicate.
file(COPY_FILE "${CPACK_VELTRANE_COPYRIGHT}" "${doc}/copyright")
file(REMOVE "${doc}/LICENSE")

# gzip -n: no name or time in the header, so the package is reproducible.
function(compress path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "debian_tree: gzip ${path} failed")
  endif()
endfunction()

file(COPY_FILE "${CPACK_VELTRANE_CHANGELOG}" "${doc}/changelog")
compress("${doc}/changelog")
compress("${share}/man/man1/veltrane.1")

if(CPACK_VELTRANE_OBJCOPY)
  execute_process(COMMAND "${CPACK_VELTRANE_OBJCOPY}" --remove-section=.comment "${share}/../bin/veltrane"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "debian_tree: objcopy could not take .comment out of bin/veltrane")
  endif()
endif()

# CPack stamps every file of the package with this time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VELTRANE_RELEASE_EPOCH})
endif()
