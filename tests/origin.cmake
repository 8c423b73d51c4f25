lumivane_test(origin_test
  SOURCES origin/manifest_test.cpp origin/confined_dir_test.cpp origin/serving_rules_test.cpp
  LIBS lumivane_origin)
# A small HTTP client for the origin's tests, also used by the load fixture.
add_library(lumivane_origin_test_client STATIC origin/http_client.cpp)
target_link_libraries(lumivane_origin_test_client PUBLIC lumivane_origin)
target_include_directories(lumivane_origin_test_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

lumivane_test(origin_server_test
  SOURCES origin/server_test.cpp
  LIBS lumivane_origin lumivane_origin_test_client lumivane_test_support)

# The origin as the real browser's proxy: starts Chromium, so labelled like
# the other suites that do.
lumivane_test(origin_browser_test
  SOURCES origin/proxy_browser_test.cpp
  LIBS lumivane_origin lumivane_test_support LABELS browser)
