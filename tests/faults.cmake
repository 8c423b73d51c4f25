# Fault injection against the real worker and the real Chromium.
add_executable(fault_relay faults/fault_relay.cpp)
lumivane_test(faults_test
  SOURCES faults/worker_faults_test.cpp faults/worker_run.cpp
  LIBS lumivane_e2e_support lumivane_origin_load_fixture LABELS browser)
add_dependencies(faults_test worker_harness fault_relay)
