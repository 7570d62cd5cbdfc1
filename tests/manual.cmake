if(TARGET manual_pages)
  add_test(NAME manual_is_up_to_date
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/manual/check.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endif()
