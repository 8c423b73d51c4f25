lumivane_test(platform_test SOURCES platform/json_test.cpp platform/context_test.cpp platform/hash_test.cpp
  platform/web_url_test.cpp
  LIBS lumivane_platform)
