target_link_libraries(${_n} PRIVATE zsv_viewer Qt6::Test)
