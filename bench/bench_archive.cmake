target_link_libraries(${_n} PRIVATE zsv_browser Qt6::Widgets)
