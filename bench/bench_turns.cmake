target_link_libraries(${_n} PRIVATE zsv_imaging)
