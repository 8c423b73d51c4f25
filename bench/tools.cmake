# Needs the round fixture for valid books and scenarios; it is built with the tests.
if(TARGET lumivane_test_support)
  lumivane_bench(tools_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools_bench.cpp
    LIBS lumivane_workorder_build lumivane_verify_evidence lumivane_test_support)
  target_compile_definitions(tools_bench PRIVATE LUMIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
