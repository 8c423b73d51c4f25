# The debugger client: a stand-in browser for faults the real one cannot be
# made to show, and the tests against it and against the real Chromium.
add_executable(cdp_fake_browser cdp/fake_browser.cpp)

lumivane_test(cdp_test SOURCES cdp/split_test.cpp cdp/connection_test.cpp cdp/process_test.cpp
  cdp/driver_test.cpp
  LIBS lumivane_run)
add_dependencies(cdp_test cdp_fake_browser)
target_compile_definitions(cdp_test PRIVATE CDP_FAKE_BROWSER="$<TARGET_FILE:cdp_fake_browser>")

lumivane_test(cdp_chromium_test SOURCES cdp/chromium_test.cpp LIBS lumivane_cdp)
