# tovix_add_test(<folder> <Name> LABEL <unit|widget|x11|keyring> SOURCES ... [LIBS ...] [TIMEOUT s]
#                [KEYRING])
# Registers tests/<folder>/<Name>.cpp as the CTest test "<folder>/<Name>" with its label.
#   unit    no display
#   widget  QT_QPA_PLATFORM=offscreen
#   x11     a private Xvfb display (tests/support/with-xvfb), run serially
#   keyring a private D-Bus session with an unlocked gnome-keyring (tests/support/with-keyring)
# KEYRING gives an x11 test the keyring session too (the end-to-end test).
set(TOVIX_TEST_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests/support)

# Includes tests/support/Waits.h ahead of each of the target's sources: QTRY_* without a timeout
# wait as long as the tests' other waits, not Qt's 5 s.
function(tovix_test_waits target)
    target_compile_options(${target} PRIVATE -include ${TOVIX_TEST_SUPPORT_DIR}/Waits.h)
endfunction()

function(tovix_add_test folder name)
    cmake_parse_arguments(T "KEYRING" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        message(FATAL_ERROR "tovix_add_test(${folder} ${name}) needs a LABEL")
    endif()
    if(NOT T_SOURCES)
        set(T_SOURCES ${name}.cpp)
    endif()
    string(REPLACE "/" "_" target "test_${folder}_${name}")
    add_executable(${target} ${T_SOURCES})
    # The shared picture decoder runs the test decoder (tests/peers/picture_decoder).
    target_link_libraries(${target} PRIVATE tovix_core Qt6::Test use_test_picture_decoder ${T_LIBS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Where the gallery's pictures go (tests/support/Gallery.h).
    target_compile_definitions(${target} PRIVATE TOVIX_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
    tovix_warnings(${target})
    tovix_test_waits(${target})

    set(cmd $<TARGET_FILE:${target}>)
    if(T_LABEL STREQUAL "x11" AND T_KEYRING)
        set(cmd ${TOVIX_TEST_SUPPORT_DIR}/with-xvfb ${TOVIX_TEST_SUPPORT_DIR}/with-keyring ${cmd})
    elseif(T_LABEL STREQUAL "x11")
        set(cmd ${TOVIX_TEST_SUPPORT_DIR}/with-xvfb ${cmd})
    elseif(T_LABEL STREQUAL "keyring")
        set(cmd ${TOVIX_TEST_SUPPORT_DIR}/with-keyring ${cmd})
    endif()
    add_test(NAME ${folder}/${name} COMMAND ${cmd})
    set_tests_properties(${folder}/${name} PROPERTIES LABELS ${T_LABEL})
    # Room for a slow run on a loaded machine and then a wait that fails: Qt reports a failed
    # QTRY_* only after three times its deadline (support/Waits.h), three minutes. A failing wait
    # is then reported rather than the test killed.
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set_tests_properties(${folder}/${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABEL STREQUAL "widget")
        set_tests_properties(${folder}/${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    elseif(T_LABEL STREQUAL "x11")
        set_tests_properties(${folder}/${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" RUN_SERIAL TRUE)
    elseif(T_LABEL STREQUAL "unit")
        set_tests_properties(${folder}/${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    # Qt ends a test function that runs longer than its watchdog allows (five minutes unless
    # told) and says which one and where it stood: a minute before the test's own limit, not
    # sooner, since one function may take that long on a loaded machine.
    math(EXPR watchdog_ms "(${T_TIMEOUT} - 60) * 1000")
    set_property(TEST ${folder}/${name} APPEND PROPERTY ENVIRONMENT
        "QTEST_FUNCTION_TIMEOUT=${watchdog_ms}")
endfunction()
