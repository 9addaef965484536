# Shared build settings and helpers for every target of the project.

function(marlu_sanitizer_ayarla tur)
  if(tur STREQUAL "asan")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Every UBSan check keeps its source location, a pointer the loader must
    # relocate in a position-independent executable: millions of them, some
    # 0.2 s at each start of each test. The executables are linked at a
    # fixed address instead.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  elseif(tur STREQUAL "tsan")
    # -Wno-tsan: Asio's use of atomic_thread_fence warns under TSan.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    add_link_options(-fsanitize=thread)
  elseif(tur STREQUAL "fuzz")
    # Fuzz targets (clang): every library gets libFuzzer's coverage
    # instrumentation and ASan + UBSan; the targets themselves link the
    # fuzzer's main (marlu_fuzz in fuzz/). Clang needs to be told that Asio
    # may use coroutines, and its function-type check misfires on coroutine
    # frames.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "MARLU_SANITIZER=fuzz clang ister (CMAKE_CXX_COMPILER=clang++-14)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
    add_link_options(-fsanitize=address,undefined)
  elseif(NOT tur STREQUAL "none")
    message(FATAL_ERROR "MARLU_SANITIZER: bilinmeyen değer ${tur}")
  endif()
endfunction()

# Warnings every target of ours builds with.
function(marlu_uyarilar hedef)
  # -Wno-mismatched-new-delete: GCC 12 warns falsely on Asio's coroutine
  # frames (their class operator delete); ASan checks real mismatches.
  target_compile_options(${hedef} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
                                          $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
endfunction()

# marlu_test_hedefi(NAME LABEL ...): a target that builds every test
# executable carrying one of the labels (and what they link), so that a
# sanitizer build makes only the tests its label runs. Called once, after
# every folder has added its tests.
function(marlu_test_hedefi ad)
  add_custom_target(${ad})
  foreach(etiket ${ARGN})
    get_property(testler GLOBAL PROPERTY MARLU_TESTLER_${etiket})
    if(testler)
      add_dependencies(${ad} ${testler})
    endif()
  endforeach()
endfunction()

# Unity builds: a library's or a test executable's sources are compiled a
# few at a time as one translation unit, so Asio, the JSON library and our
# own headers are parsed and instantiated once per batch instead of once per
# file. A file's private names therefore must not clash with another file's
# of the same target. GCC takes every source of a batch but the first for a
# header, and warns (-Wsubobject-linkage) when a coroutine frame there holds
# one of that source's private lambdas; the warning is about headers only.
option(MARLU_BIRLESIK "Compile each target's sources in batches (unity build)" ON)
function(marlu_birlesik hedef)
  if(MARLU_BIRLESIK)
    set_target_properties(${hedef} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${hedef} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# marlu_kutuphane(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One library of a layer: headers under include/, sources under src/.
function(marlu_kutuphane ad)
  cmake_parse_arguments(K "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${ad} STATIC ${K_SOURCES})
  target_include_directories(${ad} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${ad} PUBLIC ${K_PUBLIC_LIBS} PRIVATE ${K_PRIVATE_LIBS})
  marlu_uyarilar(${ad})
  marlu_birlesik(${ad})
endfunction()

# marlu_test(NAME SOURCES ... LIBS ... LABELS ... [TIMEOUT s])
# One GoogleTest executable; every test in it is registered with ctest under
# the given labels (unit, integration, gui, page; tsan marks the tests the
# ThreadSanitizer build runs).
function(marlu_test ad)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${ad} ${T_SOURCES})
  target_link_libraries(${ad} PRIVATE ${T_LIBS} marlu_test_ana)
  # Line tables are enough to place a failing test's backtrace, and full
  # debug information is most of what the compiler and the linker write. The
  # tests' own code needs no more than -O1 where the libraries get -O2.
  target_compile_options(${ad} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo>:-O1>)
  marlu_uyarilar(${ad})
  marlu_birlesik(${ad})
  foreach(etiket ${T_LABELS})
    set_property(GLOBAL APPEND PROPERTY MARLU_TESTLER_${etiket} ${ad})
  endforeach()
  include(GoogleTest)
  gtest_discover_tests(${ad} PROPERTIES TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # Labels are set by a script ctest runs after discovery: a list passed
  # through gtest_discover_tests' PROPERTIES would be flattened to its first
  # element.
  set(etiket_betigi ${CMAKE_CURRENT_BINARY_DIR}/${ad}_etiketler.cmake)
  file(WRITE ${etiket_betigi}
    "foreach(t IN LISTS ${ad}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${etiket_betigi})
endfunction()
