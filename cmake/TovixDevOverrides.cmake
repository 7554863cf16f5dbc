# TOVIX_DEV_OVERRIDES: lets environment variables point tovix at stand-in peers (the end-to-end
# test, scripts/run), and lets a build without a server program use a server started by hand; see
# src/app/DevelopmentOverrides.h. On by default with the tests, and only with them: a build without
# tests always has it off, also in a build folder where it was on before. Sets
# TOVIX_DEV_OVERRIDES_VALUE to the C++ literal of the outcome.
set(_tovix_dev_overrides_help
    "Read the TOVIX_DEV_* stand-in peer variables (needs TOVIX_BUILD_TESTS)")
option(TOVIX_DEV_OVERRIDES "${_tovix_dev_overrides_help}" ${TOVIX_BUILD_TESTS})
if(TOVIX_DEV_OVERRIDES AND NOT TOVIX_BUILD_TESTS)
    message(STATUS "TOVIX_DEV_OVERRIDES turned off: a build without tests has no development overrides")
    set(TOVIX_DEV_OVERRIDES OFF CACHE BOOL "${_tovix_dev_overrides_help}" FORCE)
endif()
if(TOVIX_DEV_OVERRIDES)
    set(TOVIX_DEV_OVERRIDES_VALUE true)
else()
    set(TOVIX_DEV_OVERRIDES_VALUE false)
endif()
