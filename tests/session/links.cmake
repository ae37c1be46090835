find_package(ZXing REQUIRED)
zsv_test(session LINK zsv_session Qt6::Test ZXing::ZXing GTest::gtest_main)
if(TARGET test_session)
  # The decoder's text() as UTF-8.
  target_compile_definitions(test_session PRIVATE ZX_USE_UTF8)
endif()
