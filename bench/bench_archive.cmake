target_link_libraries(${_n} PRIVATE zsv_app Qt6::Widgets)
