zsv_test(viewer LINK zsv_viewer Qt6::Test zsv_widget_test_main)
