# The loader's tests need an event loop and the painter's fonts: the window tests' main().
zsv_test(browser LINK zsv_browser Qt6::Test zsv_widget_test_main)
