zsv_test(viewer LINK zsv_viewer Qt6::Test zsv_widget_test_main)
# The same device-pixel tests again at two device pixels a pixel.
if(TARGET test_viewer)
  add_test(NAME DevicePixels.Viewer.Scale2 COMMAND test_viewer --gtest_filter=DevicePixels.*)
  set_tests_properties(DevicePixels.Viewer.Scale2 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;ZSV_TEST_SCALE=2" TIMEOUT 300)
endif()
# A window moved between two screens of 100 % and 200 %.
if(TARGET test_viewer)
  add_test(NAME DevicePixels.Viewer.TwoScreens COMMAND test_viewer --gtest_filter=TwoScreens.*)
  set_tests_properties(DevicePixels.Viewer.TwoScreens PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/viewer/two-screens.json"
    TIMEOUT 300)
endif()
