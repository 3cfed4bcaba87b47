# The wire-format units: parcel, cipher, gzip, text codec, record sets, frame cutter.
kx_add_test(test_wire
  ${CMAKE_CURRENT_LIST_DIR}/test_VxParcel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_VxFish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_gzip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_TextCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_RecordSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_FrameCutter.cpp
)
target_link_libraries(test_wire PRIVATE kxwire)
