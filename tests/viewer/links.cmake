zsv_test(viewer LINK zsv_viewer Qt6::Test)
