zsv_test(browser LINK zsv_browser GTest::gtest_main)
