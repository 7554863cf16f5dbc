# Our own code builds warning-free; third-party headers come in as system includes. Warnings
# become errors with TOVIX_WARNINGS_AS_ERRORS.
function(tovix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC reports every member left out of a C++20 designated initializer, which the language
        # value-initializes by design; the request records are built that way throughout.
        target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
    endif()
    if(TOVIX_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
