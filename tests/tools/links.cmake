# The tool is tested as its users meet it: run as a process, its databases and files examined.
# Another folder of this scope may have found it already; its config does not allow a second.
if(NOT TARGET ZXing::ZXing)
  find_package(ZXing REQUIRED)
endif()
zsv_test(tools LINK zsv_qks ZXing::ZXing GTest::gtest_main)
if(TARGET test_tools AND TARGET zolscanctl)
  add_dependencies(test_tools zolscanctl)
  # ZX_USE_UTF8: the encoder takes UTF-8 text.
  target_compile_definitions(test_tools PRIVATE ZSV_TOOL="$<TARGET_FILE:zolscanctl>" ZX_USE_UTF8
                             ZSV_EXAMPLE_INI="${CMAKE_SOURCE_DIR}/packaging/ParametriZolScan.ini.esempio")
endif()
# The package test runs cpack on this build folder and looks inside the package.
if(TARGET test_tools AND TARGET zolscanviewer)
  add_dependencies(test_tools zolscanviewer)
  target_compile_definitions(test_tools PRIVATE ZSV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                             ZSV_CPACK="${CMAKE_CPACK_COMMAND}" ZSV_VERSION="${PROJECT_VERSION}")
endif()
