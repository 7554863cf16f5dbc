# Our own code builds warning-free; third-party headers come in as system includes. Warnings
# become errors with TOVIX_WARNINGS_AS_ERRORS.
function(tovix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(TOVIX_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
