add_library(lumivane_e2e_support STATIC e2e/e2e_support.cpp)
target_link_libraries(lumivane_e2e_support PUBLIC lumivane_workorder_build lumivane_test_support lumivane_run GTest::gtest)
target_include_directories(lumivane_e2e_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools/lumivane-workorder)
target_compile_definitions(lumivane_e2e_support PRIVATE LUMIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

lumivane_test(e2e_test SOURCES e2e/observe_e2e_test.cpp e2e/worker_process_e2e_test.cpp e2e/round_trip_e2e_test.cpp
  e2e/url_forms_e2e_test.cpp
  LIBS lumivane_e2e_support LABELS browser)
add_executable(worker_harness e2e/worker_harness.cpp)
target_link_libraries(worker_harness PRIVATE lumivane_run)
add_dependencies(e2e_test worker_harness lumivane-workorder lumivane-verify)

# Hostile front-ends: the worker in a private mount namespace with the test's
# own resolver, beside a listener on another loopback port.
lumivane_test(containment_e2e_test
  SOURCES e2e/containment_e2e_test.cpp e2e/loopback_sockets.cpp e2e/loopback_listener.cpp e2e/fake_resolver.cpp
          e2e/resolver_namespace.cpp e2e/hostile_page.cpp e2e/renderer_crash.cpp faults/worker_run.cpp
  LIBS lumivane_e2e_support LABELS browser)
add_dependencies(containment_e2e_test worker_harness)
