# The loader's tests need an event loop and the painter's fonts: the window tests' main().
zsv_test(browser LINK zsv_browser Qt6::Test zsv_widget_test_main)
# The same device-pixel tests again at two device pixels a pixel.
if(TARGET test_browser)
  add_test(NAME DevicePixels.Browser.Scale2 COMMAND test_browser --gtest_filter=DevicePixels.*)
  set_tests_properties(DevicePixels.Browser.Scale2 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;ZSV_TEST_SCALE=2" TIMEOUT 300)
endif()
