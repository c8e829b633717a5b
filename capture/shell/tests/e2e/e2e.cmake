# The operator's run of KivoCapture: the program of this build, driven from outside through its
# accessibility tree and the pointer, on the virtual board, with the settings vhinstall writes into
# a scratch home. On a display of its own (it clicks and takes a screenshot of it).
if(VH_TSAN OR NOT TARGET TLVarnholt_SXN02 OR NOT TARGET KivoCapture OR NOT TARGET vhinstall)
  return()
endif()
vh_own_display(operator_command operator_serial /usr/bin/python3 -u -W ignore
  ${CMAKE_CURRENT_LIST_DIR}/kivocapture_operator.py --program $<TARGET_FILE:KivoCapture>
  --vhinstall $<TARGET_FILE:vhinstall> --output ${CMAKE_BINARY_DIR}/test-output)
add_test(NAME kivocapture_operator_e2e COMMAND ${operator_command})
set_tests_properties(kivocapture_operator_e2e PROPERTIES LABELS capture TIMEOUT 900 RUN_SERIAL ${operator_serial}
  SKIP_RETURN_CODE 77
  ENVIRONMENT "GENICAM_GENTL64_PATH=$<TARGET_FILE_DIR:TLVarnholt_SXN02>")
vh_test_environment(kivocapture_operator_e2e)
