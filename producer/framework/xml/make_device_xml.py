#!/usr/bin/env python3
"""Writes VarnholtTLDevice.xml, the device port's GenICam description, from the tables below and
the core library's value names (platform/znx/include/znx_ids.h). The XML is the product: it is
checked in and embedded as is; this script is kept to write it again after a table changes.

    make_device_xml.py [output]   (default: VarnholtTLDevice.xml beside this script)
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
IDS = os.path.join(HERE, "..", "..", "..", "platform", "znx", "include", "znx_ids.h")

# Registers: (address, node, bytes, description access, port access, kind, conditions, features).
REGISTERS = [
    ('0x0000', 'DeviceID_Reg', '256 text', 'RO', 'R', 'stored', '', 'DeviceID (S)'),
    ('0x0100', 'DeviceVendorName_Reg', '64 text', 'RO', 'R', 'stored', '', 'DeviceVendorName (S)'),
    ('0x0140', 'DeviceModelName_Reg', '64 text', 'RO', 'R', 'stored', '', 'DeviceModelName (S)'),
    ('0x01C0', 'DeviceType_Reg', '4', 'RO', 'R', 'stored', 'nc', 'DeviceType (E)'),
    ('0x02E0', 'DeviceDisplayName_Reg', '256 text', 'RO', 'R', 'stored', '', 'DeviceDisplayName (S)'),
    ('0x03E4', '(none)', '4', '-', 'R', 'stored, holds 1', '', ''),
    ('0x03E8', 'StreamCount', '4', 'RO', 'R', 'stored', 'nc', ''),
    ('0x03EC', 'r_StreamSelector', '4', 'RW', 'RW', 'callback', '', 'StreamSelector (I)'),
    ('0x03F0', 'StreamID_Reg', '256 text', 'RO', 'R', 'stored', '', 'StreamID (S)'),
    ('0x04F0', 'ZNX_Register_Address', '4', 'RW', 'RW', 'virtual', '', ''),
    ('0x04F4', 'ZNX_Register_Data', '4', 'RW', 'RW', 'virtual', 'nc', ''),
    ('0x04F8', 'ZNX_Register_Command', '4', 'RW', 'RW', 'virtual', '', ''),
    ('0x04FC', 'ZNX_Handle', '4', 'RO', 'R', 'virtual', 'S, nc', ''),
    ('0x0500', 'ZNX_INTRPT_TEST', '4', 'RO', '-', 'missing', '', ''),
    ('0x0508', 'DataStreamOpen_Reg', '4', 'RO', 'R', 'stored', 'nc', 'DataStreamOpen (I)'),
    ('0x050C', 'ZNX_Intrpt_Fifo_Overflow_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_INTRPT_FIFO_OVERFLOW (B)'),
    ('0x0510', 'ZNX_Intrpt_Sync_lost_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_INTRPT_SYNC_LOST (B)'),
    ('0x0514', 'ZNX_Intprt_Frame_Lost_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_INTRPT_FRAME_LOST (B)'),
    ('0x0518', 'DeviceIsCxp_Reg', '4', 'RO', 'R', 'stored', 'nc', 'DeviceIsCxp (I)'),
    ('0x051C', 'Baud_Rate_Reg', '4', 'RW', 'RW', 'virtual', 'P, L, T, nc', 'DeviceSerialPortBaudRate (E)'),
    ('0x0520', 'DeviceSerialSupportedPortBaudRates', '4', 'RO', 'R', 'virtual', 'P, L, nc', ''),
    ('0x0524', 'DevConfigAvailable_Reg', '4', 'RO', 'R', 'stored', 'nc', 'DevConfigAvailable (I)'),
    ('0x0530', 'ZNX_CL_LVAL_FILTER_Reg', '4', 'RW', 'RW', 'virtual', 'C, L, T, nc', 'ZNX_CL_LVAL_FILTER (I)'),
    ('0x0600', 'DeviceScanType_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'DeviceScanType (E)'),
    ('0x0604', 'Width_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'Width (I)'),
    ('0x0608', '(none)', '4', '-', 'RW', 'virtual', '', ''),
    ('0x060C', 'Height_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'Height (I)'),
    ('0x0610', '(none)', '4', '-', 'RW', 'virtual', '', ''),
    ('0x0614', 'IncomingWidth_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'IncomingWidth (I)'),
    ('0x0618', 'IncomingHeight_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'IncomingHeight (I)'),
    ('0x061C', 'IncomingPixelFormat_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'IncomingPixelFormat (E)'),
    ('0x0620', 'PixelFormat_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'PixelFormat (E)'),
    ('0x0624', 'DecimationHorizontal_Reg', '4', 'RW', 'RW', 'virtual', 'S, T', 'DecimationHorizontal (I)'),
    ('0x0628', 'DecimationVertical_Reg', '4', 'RW', 'RW', 'virtual', 'S, T', 'DecimationVertical (I)'),
    ('0x062C', 'OffsetX_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'OffsetX (I)'),
    ('0x0630', 'OffsetY_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'OffsetY (I)'),
    ('0x0634', 'DeviceTapGeometry_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'DeviceTapGeometry (E)'),
    ('0x1000', 'ZNX_BOARD_INFO', '4', 'RO', 'R', 'virtual', 'C, nc', ''),
    ('0x1004', 'ZNX_BOARD_PROPERTIES', '1024 text', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1408', 'ZNX_REV_HW_MAJOR', '4', 'RO', 'RW', 'virtual', 'C', ''),
    ('0x140C', 'ZNX_REV_HW_MINOR', '4', 'RO', 'RW', 'virtual', 'C', ''),
    ('0x1410', 'ZNX_REV_HW_SUBMINOR', '4', 'RO', 'RW', 'virtual', 'C', ''),
    ('0x1414', 'ZNX_REV_HW', '4', 'RO', 'RW', 'virtual', 'C', ''),
    ('0x1418', 'ZNX_Cam_TypeReg', '4', 'RO', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAM_TYPE (E)'),
    ('0x141C', 'ZNX_Cam_Src_Depth_Reg', '4', 'RO', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAM_SRC_DEPTH (I)'),
    ('0x1420', 'ZNX_Cam_Active_XLength_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_CAM_ACTIVE_XLENGTH (I)'),
    ('0x1424', 'ZNX_Cam_Active_YLength_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_CAM_ACTIVE_YLENGTH (I)'),
    ('0x1428', 'ZNX_Acq_XSub_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_ACQ_XSUB (E)'),
    ('0x142C', 'ZNX_Acq_YSub_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_ACQ_YSUB (E)'),
    ('0x1430', 'ZNX_ROI_XLength_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_ROI_XLENGTH (I)'),
    ('0x1434', 'ZNX_ROI_YLength_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_ROI_YLENGTH (I)'),
    ('0x143C', 'ZNX_Cam_Src_Col_Reg', '4', 'RO', 'RW', 'virtual', 'S, nc', 'ZNX_CAM_SRC_COL (E)'),
    ('0x1440', 'ZNX_PCIE_INFO', '4', 'RO', 'RW', 'virtual', 'C', ''),
    ('0x1444', 'ZNX_BIT_Shift_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, signed, nc', 'ZNX_BIT_SHIFT (I), ZNX_LUT_SHIFT (I)'),
    ('0x1448', 'ZNX_Config_File_Load_Reg', '4', 'WO', 'RW', 'callback', 'S, T, signed, nc', 'ZNX_CONFIG_FILE_LOAD (C)'),
    ('0x144C', 'ZNX_CONFIG_FILE', '1024 text', 'RW', 'RW', 'stored', 'T', ''),
    ('0x1504', 'ZNX_Intrpt_Test_Test_Reg', '4', 'RW', '-', 'missing', 'T, signed, nc', 'ZNX_INTRPT_TEST_Test (C)'),
    ('0x184C', 'ZNX_Acq_Blocking_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_ACQ_BLOCKING (B)'),
    ('0x1850', 'ZNX_IO_Out_Port_Reg', '4', 'RW', 'RW', 'virtual', 'S, nc', 'ZNX_IO_OUT_PORT (E)'),
    ('0x1858', 'ZNX_IO_Out_Method_Reg', '4', 'RW', 'RW', 'virtual', 'S, nc', 'ZNX_IO_OUT_METHOD (E)'),
    ('0x185C', 'ZNX_IO_Out_Bit_Reg', '4', 'RW', 'RW', 'virtual', 'S, locked by IOOutBitLocked, nc', 'ZNX_IO_OUT_BIT (I)'),
    ('0x1860', 'ZNX_Io_In_Port_Reg', '4', 'RW', 'RW', 'virtual', 'S, nc', 'ZNX_IO_IN_PORT (E)'),
    ('0x1864', 'ZNX_IO_In_Value_Reg', '4', 'RO', 'R', 'virtual', 'S, nc', 'ZNX_IO_IN_VALUE (I)'),
    ('0x186C', 'ZNX_ROI_SRC_XOFFSET_Reg', '4', 'RO', 'RW', 'virtual', 'S, T, nc', 'ZNX_ROI_SRC_XOFFSET (I)'),
    ('0x1870', 'ZNX_ROI_SRC_YOFFSET_Reg', '4', 'RO', 'RW', 'virtual', 'S, T, nc', 'ZNX_ROI_SRC_YOFFSET (I)'),
    ('0x1874', 'ZNX_REV_SW_MAJOR', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1878', 'ZNX_REV_SW_MINOR', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x187C', 'ZNX_REV_SW_SUBMINOR', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1880', 'ZNX_REV_SW', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1C84', 'ZNX_Config_File_Save_Name_Reg', '4', 'WO', 'RW', 'callback', 'S, nc', 'ZNX_CONFIG_FILE_SAVE (C)'),
    ('0x1C88', 'ZNX_Cam_Format_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAM_FORMAT (E)'),
    ('0x1C8C', 'ZNX_Acq_Field_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_ACQ_FIELD_MODE (E)'),
    ('0x1C90', '(none)', '4', '-', 'RW', 'virtual', '', ''),
    ('0x1C94', 'ZNX_Roi_Dst_XOffset_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_ROI_DST_XOFFSET (I)'),
    ('0x1C98', 'ZNX_Roi_Dst_YOffset_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_ROI_DST_YOFFSET (I)'),
    ('0x1C9C', 'ZNX_DataStreamValid_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_DATASTREAM_VALID (E)'),
    ('0x1CA0', 'ZNX_Cache_Flush_Reg', '4', 'WO', 'W', 'virtual', 'S, T, signed, nc', 'ZNX_CACHE_FLUSH (C)'),
    ('0x1CA4', 'ZNX_Bus_Format_Reg', '4', 'RO', 'R', 'virtual', 'S, nc', 'ZNX_BUS_FORMAT (E)'),
    ('0x1CA8', 'ZNX_Usr_Format_Reg', '4', 'RO', 'R', 'virtual', 'S, nc', 'ZNX_USR_FORMAT (E)'),
    ('0x1CAC', 'ZNX_Cam_Data_Valid_Reg', '4', 'RW', 'RW', 'virtual', 'S, L, T, nc', 'ZNX_CAM_DATA_VALID (B)'),
    ('0x1CB0', 'ZNX_REV_FW_FLASH', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1CB4', 'ZNX_REV_FW_LIB', '4', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1CB8', 'ZNX_STR_DESIGN_FLASH', '32 text', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1CD8', 'ZNX_SERIAL_NUMBER', '32 text', 'RO', 'R', 'virtual', 'C', ''),
    ('0x1CDC', 'ZNX_FPGA_CORE_TEMP_SELECTOR_reg', '4', 'RW', 'RW', 'virtual', '', 'ZNX_FPGA_CORE_TEMP_SELECTOR (I)'),
    ('0x1CE0', 'ZNX_FPGA_CORE_TEMP_reg', '4', 'RO', 'R', 'virtual', 'C', 'ZNX_FPGA_CORE_TEMP (I)'),
    ('0x1CE4', 'AcqBufferMemSetMode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_ACQ_BUFFER_MEMSET_MODE (E)'),
    ('0x2004', 'ZNX_CamTrig_Src_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_SRC (E)'),
    ('0x2008', 'ZNX_CamTrig_Encoder_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_ENCODER_MODE (E)'),
    ('0x200C', 'ZNX_CamTrig_Encoder_Src_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_ENCODER_SRC (E)'),
    ('0x2010', 'ZNX_CamTrig_Multiplier_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_MULTIPLIER (I)'),
    ('0x2014', 'ZNX_CamTrig_Divider_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_DIVIDER (I)'),
    ('0x2018', 'ZNX_CamTrig_Delay_Mode_D1Cam_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_DELAY_MODE_D1CAM (E)'),
    ('0x201C', 'ZNX_CamTrig_CxpTrig_Src_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_CXPTRIG_SRC (E)'),
    ('0x2020', 'ZNX_CamTrig_CxpTrig_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_CXPTRIG_MODE (E)'),
    ('0x2024', 'ZNX_FgTrig_Src_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_FGTRIG_SRC (E)'),
    ('0x2028', 'ZNX_FgTrig_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_FGTRIG_MODE (E)'),
    ('0x202C', 'ZNX_FgTrig_Delay_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_FGTRIG_DELAY_MODE (E)'),
    ('0x2030', '(none)', '4', '-', 'RW', 'virtual', '', ''),
    ('0x2034', 'ZNX_TimerA1_Period_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_TIMERA1_PERIOD_NS (I)'),
    ('0x203C', 'ZNX_TimerD1Fg_Value_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, locked by TimerD1FgValueNsLocked, nc', 'ZNX_TIMERD1FG_VALUE_NS (I)'),
    ('0x2044', 'ZNX_TimerD1Cam_Value_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, locked by TimerD1CamValueNsLocked, nc', 'ZNX_TIMERD1CAM_VALUE_NS (I)'),
    ('0x204C', 'ZNX_TimerM1_Width_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_TIMERM1_WIDTH_NS (I)'),
    ('0x2054', 'ZNX_TimerM2_Width_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_TIMERM2_WIDTH_NS (I)'),
    ('0x205C', 'ZNX_FgTrig_Filter_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_FGTRIG_FILTER_NS (I)'),
    ('0x2064', 'ZNX_CamTrig_Filter_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_FILTER_NS (I)'),
    ('0x206C', 'ZNX_CamTrig_Encoder_Filter_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_ENCODER_FILTER_NS (I)'),
    ('0x2074', 'ZNX_SwTrig_Reg', '4', 'WO', 'RW', 'virtual', 'S, nc', 'ZNX_SWTRIG (C), ZNX_EXPOSE (C)'),
    ('0x2078', 'ZNX_CamTrig_Delay_Mode_D2Cam_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_CAMTRIG_DELAY_MODE_D2CAM (E)'),
    ('0x207C', 'ZNX_TimerD1Fg_Count_Reg', '8', 'RW', 'RW', 'virtual', 'S, locked by TimerD1FgCountLocked, nc', 'ZNX_TIMERD1FG_COUNT (I)'),
    ('0x208C', 'ZNX_TimerD2Cam_Value_Ns_Reg', '8', 'RW', 'RW', 'virtual', 'S, locked by TimerD2CamValueNsLocked, nc', 'ZNX_TIMERD2CAM_VALUE_NS (I)'),
    ('0x209C', 'ZNX_TimerA1_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'S, T, nc', 'ZNX_TIMERA1_MODE (E)'),
    ('0x20A0', 'ZNX_TimerA1_Pulse_Count_Reg', '4', 'RW', 'RW', 'virtual', 'S, locked by TimerA1PulseCountLocked, nc', 'ZNX_TIMERA1_PULSE_COUNT (I)'),
    ('0x20A4', 'ZNX_TimerA1_Swtrig_Reg', '4', 'WO', 'RW', 'virtual', 'S, locked by TimerA1SwTrigLocked, nc', 'ZNX_TIMERA1_SWTRIG (C)'),
    ('0x20B4', '(none)', '4', '-', 'R', 'virtual', '', ''),
    ('0x2204', 'ZNX_CxP_Bitrate_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'C, X, T, nc', 'ZNX_CXP_BITRATE_MODE (E)'),
    ('0x2208', 'ZNX_CxP_Bitrate_Reg', '4', 'RO', 'R', 'virtual', 'C, X, T, nc', 'ZNX_CXP_BITRATE (E)'),
    ('0x220C', 'ZNX_CxP_PoCxP_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'C, X, T, nc', 'ZNX_CXP_POCXP_MODE (E)'),
    ('0x2210', 'ZNX_CxP_Discovery_Mode_Reg', '4', 'RW', 'RW', 'virtual', 'C, X, T, nc', 'ZNX_CXP_DISCOVERY_MODE (E)'),
    ('0x2214', 'ZNX_CxP_Discovery_Reg', '4', 'RO', 'R', 'virtual', 'C, X, T, nc', 'ZNX_CXP_DISCOVERY (E)'),
    ('0x2220', 'ZNX_CXP_INFO_Reg', '4', 'RO', 'RW', 'virtual', 'C, X', 'ZNX_CXP_INFO (I)'),
    ('0x2224', 'CxpLinkConfiguration_Reg', '4', 'RW', 'RW', 'virtual', 'C, X, T, nc', 'CxpLinkConfiguration (E)'),
    ('0x2228', 'CxpLinkConfigurationStatus_Reg', '4', 'RO', 'R', 'virtual', 'C, X, T, nc', 'CxpLinkConfigurationStatus (E)'),
    ('0x222C', 'CxpConnectionSelector_Reg', '4', 'RW', 'RW', 'virtual', 'C, X', 'CxpConnectionSelector (I)'),
    ('0x2230', 'CxpConnectionSelectorMax_Reg', '4', 'RO', 'R', 'virtual', 'C, X', ''),
    ('0x2234', 'CxpErrorCounterSelector_Reg', '4', 'RW', 'RW', 'virtual', 'C, X, T, nc', 'CxpErrorCounterSelector (E)'),
    ('0x2238', 'CxpConnectionTestErrorCount_Reg', '4', 'RO', 'R', 'virtual', 'C, X, nc', 'CxpConnectionTestErrorCount (I)'),
    ('0x2404', 'DeviceSerialPortIsCLProtocol_Reg', '4', 'RO', 'R', 'virtual', 'L, nc', 'DeviceSerialPortIsCLProtocol (I)'),
    ('0x2500', 'ZNX_Register_Data_Array', 'given by ZNX_Register_Data_Length_Reg, up to 1024', 'RW', 'RW', 'virtual', '', ''),
    ('0x2900', 'ZNX_Register_Data_Length_Reg', '4', 'RW', 'RW', 'virtual', 'nc', 'ZNX_Register_Data_Length (I)'),
    ('0x2904', '(none)', 'description length', '-', 'R', 'stored: the description text', '', ''),
]

# Features: (name, type, visibility, properties), in description order.
FEATURES = [
    ('DeviceID', 'S', 'E S', 'value DeviceID_Reg; imposed access RO'),
    ('DeviceVendorName', 'S', 'B S', 'value DeviceVendorName_Reg; imposed access RO'),
    ('DeviceModelName', 'S', 'B S', 'value DeviceModelName_Reg; imposed access RO'),
    ('DeviceType', 'E', 'E S', 'value DeviceType_Reg; imposed access RO; 2 entries'),
    ('DeviceDisplayName', 'S', 'E S', 'value DeviceDisplayName_Reg; imposed access RO'),
    ('DeviceScanType', 'E', 'E S', 'value DeviceScanType_Reg; imposed access RW; streamable; 2 entries'),
    ('StreamSelector', 'I', 'B S', 'value r_StreamSelector; min 0; max MaxStreamIndex; imposed access RW; pure number; selects StreamID'),
    ('MaxStreamIndex', 'K', 'B', 'variables MAXINDEX = StreamCount; formula "MAXINDEX - 1"'),
    ('StreramIndexAvailable', 'K', 'B', 'variables MAXINDEX = StreamCount; formula "((MAXINDEX - 1) < 0) ? 0 : 1"'),
    ('StreamID', 'S', 'B S', 'value StreamID_Reg; imposed access RO'),
    ('PixelFormat', 'E', 'B S', 'value PixelFormat_Reg; streamable; 56 entries'),
    ('Width', 'I', 'B S', 'value Width_Reg; max WidthMax; pure number; streamable'),
    ('WidthMax', 'K', 'E S', 'variables IncomingWidth = IncomingWidth, DECIMATION = DecimationHorizontal; formula "DECIMATION ? IncomingWidth / DECIMATION : IncomingWidth"'),
    ('Height', 'I', 'B S', 'value Height_Reg; max HeightMax; pure number; streamable'),
    ('HeightMax', 'K', 'E S', 'variables IncomingHeight = IncomingHeight, DECIMATION = DecimationVertical; formula "DECIMATION ? IncomingHeight / DECIMATION : IncomingHeight"'),
    ('OffsetX', 'I', 'B S', 'value OffsetX_Reg; min 0; max OffsetXMax; pure number; streamable'),
    ('OffsetY', 'I', 'B S', 'value OffsetY_Reg; min 0; max OffsetYMax; pure number; streamable'),
    ('OffsetYMax', 'K', 'I', 'variables HEIGHTMAX = HeightMax, HEIGHT = Height; formula "HEIGHTMAX - HEIGHT"'),
    ('DecimationHorizontal', 'I', 'E S', 'value DecimationHorizontal_Reg; min 1; max 1; pure number; streamable'),
    ('DecimationVertical', 'I', 'E S', 'value DecimationVertical_Reg; min 1; max 1; pure number; streamable'),
    ('IncomingPixelFormat', 'E', 'I', 'value IncomingPixelFormat_Reg; streamable; 51 entries'),
    ('IncomingWidth', 'I', 'I', 'value IncomingWidth_Reg; pure number; streamable'),
    ('IncomingHeight', 'I', 'I', 'value IncomingHeight_Reg; pure number; streamable'),
    ('OffsetXMax', 'K', 'I', 'variables WIDTHMAX = WidthMax, WIDTH = Width; formula "WIDTHMAX - WIDTH"'),
    ('DeviceTapGeometry', 'E', 'B S', 'value DeviceTapGeometry_Reg; streamable; locked TLParamsLocked; 52 entries'),
    ('ZNX_CACHE_FLUSH', 'C', 'B', 'value ZNX_Cache_Flush_Reg; command value 1; imposed access WO'),
    ('ZNX_FPGA_CORE_TEMP_SELECTOR', 'I', 'E', 'value ZNX_FPGA_CORE_TEMP_SELECTOR_reg; min 0; max 16; selects ZNX_FPGA_CORE_TEMP'),
    ('ZNX_FPGA_CORE_TEMP', 'I', 'E S', 'value ZNX_FPGA_CORE_TEMP_reg; min 0; max 16'),
    ('ZNX_CXP_INFO', 'I', 'B', 'value ZNX_CXP_INFO_Reg'),
    ('CxpLinkConfiguration', 'E', 'B S', 'value CxpLinkConfiguration_Reg; imposed access RW; streamable; 22 entries'),
    ('CxpLinkConfigurationStatus', 'E', 'B S', 'value CxpLinkConfigurationStatus_Reg; imposed access RO; streamable; 22 entries'),
    ('CxpConnectionSelector', 'I', 'E', 'value CxpConnectionSelector_Reg; min 0; max CxpConnectionSelectorMax_Reg'),
    ('CxpErrorCounterSelector', 'E', 'E', 'value CxpErrorCounterSelector_Reg; streamable; 1 entries'),
    ('CxpConnectionTestErrorCount', 'I', 'E', 'value CxpConnectionTestErrorCount_Reg'),
    ('ZNX_CXP_BITRATE_MODE', 'E', 'I', 'value ZNX_CxP_Bitrate_Mode_Reg; streamable; 8 entries'),
    ('ZNX_CXP_BITRATE', 'E', 'I', 'value ZNX_CxP_Bitrate_Reg; streamable; invalidated by ZNX_CXP_BITRATE_MODE; 8 entries'),
    ('ZNX_CXP_DISCOVERY_MODE', 'E', 'I', 'value ZNX_CxP_Discovery_Mode_Reg; streamable; 4 entries'),
    ('ZNX_CXP_DISCOVERY', 'E', 'I', 'value ZNX_CxP_Discovery_Reg; streamable; invalidated by ZNX_CXP_DISCOVERY_MODE; 4 entries'),
    ('ZNX_CXP_POCXP_MODE', 'E', 'B', 'value ZNX_CxP_PoCxP_Mode_Reg; streamable; 4 entries'),
    ('DeviceSerialPortIsCLProtocol', 'I', 'I', 'value DeviceSerialPortIsCLProtocol_Reg; imposed access RO'),
    ('DeviceSerialPortBaudRate', 'E', 'E S', 'value Baud_Rate_Reg; streamable; 8 entries'),
    ('ZNX_CL_LVAL_FILTER', 'I', 'E', 'value ZNX_CL_LVAL_FILTER_Reg; imposed access RW'),
    ('ZNX_ACQ_XSUB', 'E', 'B', 'value ZNX_Acq_XSub_Reg; invalidated by DecimationHorizontal; 4 entries'),
    ('ZNX_ACQ_YSUB', 'E', 'B', 'value ZNX_Acq_YSub_Reg; invalidated by DecimationVertical; 4 entries'),
    ('ZNX_ROI_SRC_XOFFSET', 'I', 'B', 'value ZNX_ROI_SRC_XOFFSET_Reg; invalidated by OffsetX'),
    ('ZNX_ROI_SRC_YOFFSET', 'I', 'B', 'value ZNX_ROI_SRC_YOFFSET_Reg; invalidated by OffsetY'),
    ('ZNX_ROI_DST_XOFFSET', 'I', 'G', 'value ZNX_Roi_Dst_XOffset_Reg; streamable'),
    ('ZNX_ROI_DST_YOFFSET', 'I', 'G', 'value ZNX_Roi_Dst_YOffset_Reg; streamable'),
    ('ZNX_ROI_XLENGTH', 'I', 'B', 'value ZNX_ROI_XLength_Reg; pure number; invalidated by Width, DecimationHorizontal'),
    ('ZNX_ROI_YLENGTH', 'I', 'B', 'value ZNX_ROI_YLength_Reg; pure number; invalidated by Height, DecimationVertical'),
    ('ZNX_BIT_SHIFT', 'I', 'E', 'value ZNX_BIT_Shift_Reg; pure number; streamable'),
    ('ZNX_LUT_SHIFT', 'I', 'I', 'value ZNX_BIT_Shift_Reg; pure number'),
    ('ZNX_BUS_FORMAT', 'E', 'B', 'value ZNX_Bus_Format_Reg; invalidated by PixelFormat; 75 entries'),
    ('ZNX_USR_FORMAT', 'E', 'B', 'value ZNX_Usr_Format_Reg; invalidated by PixelFormat; 75 entries'),
    ('ZNX_ACQ_BLOCKING', 'B', 'E', 'value ZNX_Acq_Blocking_Reg; on 1 off 2; streamable'),
    ('ZNX_INTRPT_FIFO_OVERFLOW', 'B', 'I', 'value ZNX_Intrpt_Fifo_Overflow_Reg; on 1 off 0; streamable'),
    ('ZNX_INTRPT_SYNC_LOST', 'B', 'I', 'value ZNX_Intrpt_Sync_lost_Reg; on 1 off 0; streamable'),
    ('ZNX_INTRPT_FRAME_LOST', 'B', 'I', 'value ZNX_Intprt_Frame_Lost_Reg; on 1 off 0; streamable'),
    ('ZNX_ACQ_FIELD_MODE', 'E', 'E', 'value ZNX_Acq_Field_Reg; streamable; 12 entries'),
    ('ZNX_DATASTREAM_VALID', 'E', 'B', 'value ZNX_DataStreamValid_Reg; streamable; 4 entries'),
    ('ZNX_ACQ_BUFFER_MEMSET_MODE', 'E', 'B S', 'value AcqBufferMemSetMode_Reg; streamable; implemented ZnxLibVersion_AtLeast_08_27; 3 entries'),
    ('ZNX_CONFIG_FILE_LOAD', 'C', 'B', 'value ZNX_Config_File_Load_Reg; command value 1; imposed access WO'),
    ('ZNX_CONFIG_FILE_SAVE', 'C', 'B', 'value ZNX_Config_File_Save_Name_Reg; command value 1; imposed access WO; locked TLParamsLocked'),
    ('ZNX_Register_Data_Length', 'I', 'I', 'value ZNX_Register_Data_Length_Reg; min 1; max 1024; pure number'),
    ('ZNX_CAM_TYPE', 'E', 'E', 'value ZNX_Cam_TypeReg; invalidated by DeviceScanType; 4 entries'),
    ('ZNX_CAM_FORMAT', 'E', 'E', 'value ZNX_Cam_Format_Reg; streamable; 2 entries'),
    ('ZNX_CAM_SRC_COL', 'E', 'E', 'value ZNX_Cam_Src_Col_Reg; invalidated by IncomingPixelFormat; 8 entries'),
    ('ZNX_CAM_SRC_DEPTH', 'I', 'E', 'value ZNX_Cam_Src_Depth_Reg; pure number; invalidated by IncomingPixelFormat'),
    ('ZNX_CAM_ACTIVE_XLENGTH', 'I', 'E', 'value ZNX_Cam_Active_XLength_Reg; pure number; invalidated by IncomingWidth'),
    ('ZNX_CAM_ACTIVE_YLENGTH', 'I', 'E', 'value ZNX_Cam_Active_YLength_Reg; pure number; invalidated by IncomingHeight'),
    ('ZNX_CAM_DATA_VALID', 'B', 'E', 'value ZNX_Cam_Data_Valid_Reg; on 1 off 2; streamable'),
    ('ZNX_CAMTRIG_SRC', 'E', 'B', 'value ZNX_CamTrig_Src_Reg; streamable; 39 entries'),
    ('ZNX_SWTRIG', 'C', 'B', 'value ZNX_SwTrig_Reg; command value 1; imposed access WO'),
    ('ZNX_EXPOSE', 'C', 'B', 'value ZNX_SwTrig_Reg; command value 1; imposed access WO'),
    ('ZNX_CAMTRIG_FILTER_NS', 'I', 'B', 'value ZNX_CamTrig_Filter_Ns_Reg; min 0; max 262144; pure number; streamable'),
    ('ZNX_CAMTRIG_ENCODER_MODE', 'E', 'B', 'value ZNX_CamTrig_Encoder_Mode_Reg; streamable; 5 entries'),
    ('ZNX_CAMTRIG_ENCODER_SRC', 'E', 'B', 'value ZNX_CamTrig_Encoder_Src_Reg; streamable; 15 entries'),
    ('ZNX_CAMTRIG_ENCODER_FILTER_NS', 'I', 'B', 'value ZNX_CamTrig_Encoder_Filter_Ns_Reg; min 0; max 2000; pure number; streamable'),
    ('ZNX_CAMTRIG_MULTIPLIER', 'I', 'B', 'value ZNX_CamTrig_Multiplier_Reg; min 1; max 1023; pure number; streamable'),
    ('ZNX_CAMTRIG_DIVIDER', 'I', 'B', 'value ZNX_CamTrig_Divider_Reg; min 1; max 1023; pure number; streamable'),
    ('ZNX_CAMTRIG_DELAY_MODE_D1CAM', 'E', 'B', 'value ZNX_CamTrig_Delay_Mode_D1Cam_Reg; streamable; 2 entries'),
    ('ZNX_CAMTRIG_DELAY_MODE_D2CAM', 'E', 'B', 'value ZNX_CamTrig_Delay_Mode_D2Cam_Reg; streamable; 2 entries'),
    ('ZNX_CAMTRIG_CXPTRIG_SRC', 'E', 'B', 'value ZNX_CamTrig_CxpTrig_Src_Reg; streamable; implemented DeviceIsCxp; 18 entries'),
    ('ZNX_CAMTRIG_CXPTRIG_MODE', 'E', 'B', 'value ZNX_CamTrig_CxpTrig_Mode_Reg; streamable; implemented DeviceIsCxp; 6 entries'),
    ('ZNX_FGTRIG_SRC', 'E', 'B', 'value ZNX_FgTrig_Src_Reg; streamable; 20 entries'),
    ('ZNX_FGTRIG_MODE', 'E', 'B', 'value ZNX_FgTrig_Mode_Reg; streamable; 11 entries'),
    ('ZNX_FGTRIG_DELAY_MODE', 'E', 'B', 'value ZNX_FgTrig_Delay_Mode_Reg; streamable; 8 entries'),
    ('ZNX_FGTRIG_FILTER_NS', 'I', 'B', 'value ZNX_FgTrig_Filter_Ns_Reg; min 0; max 262144; pure number; streamable'),
    ('ZNX_TIMERA1_PERIOD_NS', 'I', 'B', 'value ZNX_TimerA1_Period_Ns_Reg; min 4; max 17179869000; pure number; streamable'),
    ('ZNX_TIMERA1_MODE', 'E', 'B', 'value ZNX_TimerA1_Mode_Reg; streamable; 2 entries'),
    ('ZNX_TIMERA1_PULSE_COUNT', 'I', 'B', 'value ZNX_TimerA1_Pulse_Count_Reg; min 1; max 65535; pure number; streamable'),
    ('ZNX_TIMERA1_SWTRIG', 'C', 'B', 'value ZNX_TimerA1_Swtrig_Reg; command value 1; imposed access WO'),
    ('ZNX_TIMERD1FG_VALUE_NS', 'I', 'B', 'value ZNX_TimerD1Fg_Value_Ns_Reg; min 1; max 17179869000; pure number; streamable'),
    ('ZNX_TIMERD1FG_COUNT', 'I', 'B', 'value ZNX_TimerD1Fg_Count_Reg; min 1; max 17179869; pure number; streamable'),
    ('ZNX_TIMERD1CAM_VALUE_NS', 'I', 'B', 'value ZNX_TimerD1Cam_Value_Ns_Reg; min 1; max 17179869000; pure number; streamable'),
    ('ZNX_TIMERD2CAM_VALUE_NS', 'I', 'B', 'value ZNX_TimerD2Cam_Value_Ns_Reg; min 1; max 17179869000; pure number; streamable'),
    ('ZNX_TIMERM1_WIDTH_NS', 'I', 'B', 'value ZNX_TimerM1_Width_Ns_Reg; min 0; max 17179869000; pure number; streamable'),
    ('ZNX_TIMERM2_WIDTH_NS', 'I', 'B', 'value ZNX_TimerM2_Width_Ns_Reg; min 0; max 17179869000; pure number; streamable'),
    ('TimerD1CamValueNsLocked', 'K', 'I', 'imposed access RO; variables CAMTRIG_DELAY_MODE_D1CAM = ZNX_CAMTRIG_DELAY_MODE_D1CAM, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:((CAMTRIG_DELAY_MODE_D1CAM = 0xc0093e02) ? 0:1)"'),
    ('TimerD1CamCountLocked', 'K', 'I', 'imposed access RO; variables CAMTRIG_DELAY_MODE_D1CAM = ZNX_CAMTRIG_DELAY_MODE_D1CAM, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:((CAMTRIG_DELAY_MODE_D1CAM = 0xc0093e03) ? 0:1)"'),
    ('TimerD2CamValueNsLocked', 'K', 'I', 'imposed access RO; variables CAMTRIG_DELAY_MODE_D2CAM = ZNX_CAMTRIG_DELAY_MODE_D2CAM, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:((CAMTRIG_DELAY_MODE_D2CAM = 0xc0093e02) ? 0:1)"'),
    ('TimerD1FgValueNsLocked', 'K', 'I', 'imposed access RO; variables FGTRIG_DELAY_MODE = ZNX_FGTRIG_DELAY_MODE, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:((FGTRIG_DELAY_MODE = 0xc0027803) ? 0:1)"'),
    ('TimerD1FgCountLocked', 'K', 'I', 'imposed access RO; variables FGTRIG_DELAY_MODE = ZNX_FGTRIG_DELAY_MODE, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:(((FGTRIG_DELAY_MODE = 0xc0027802) ? 0:1) && ((FGTRIG_DELAY_MODE = 0xc0027804) ? 0:1))"'),
    ('TimerA1PulseCountLocked', 'K', 'I', 'imposed access RO; variables TIMERA1_MODE = ZNX_TIMERA1_MODE, TLPARAMS_LOCKED = TLParamsLocked; formula "TLPARAMS_LOCKED ? 1:((TIMERA1_MODE = 0xc0095202) ? 0:1)"'),
    ('TimerA1SwTrigLocked', 'K', 'I', 'imposed access RO; variables TIMERA1_MODE = ZNX_TIMERA1_MODE; formula "(TIMERA1_MODE = 0xc0095202 ? 0:1)"'),
    ('SwTrigLocked', 'K', 'I', 'imposed access RO; variables CAMTRIG_SRC = ZNX_CAMTRIG_SRC; formula "(CAMTRIG_SRC = 0xc0027204 ? 0:1) && (CAMTRIG_SRC = 0xc0027216 ? 0:1) && (CAMTRIG_SRC = 0xc0027217 ? 0:1) && (CAMTRIG_SRC = 0xc0027218 ? 0:1) && (CAMTRIG_SRC = 0xc0027219 ? 0:1)"'),
    ('ZNX_IO_IN_PORT', 'E', 'B', 'value ZNX_Io_In_Port_Reg; streamable; selects ZNX_IO_IN_VALUE; 15 entries'),
    ('ZNX_IO_IN_VALUE', 'I', 'B', 'value ZNX_IO_In_Value_Reg; min 0; max 1; pure number; streamable; invalidated by ZNX_IO_IN_PORT'),
    ('ZNX_IO_OUT_PORT', 'E', 'B', 'value ZNX_IO_Out_Port_Reg; streamable; selects ZNX_IO_OUT_METHOD; 20 entries'),
    ('ZNX_IO_OUT_METHOD', 'E', 'B', 'value ZNX_IO_Out_Method_Reg; streamable; 38 entries'),
    ('ZNX_IO_OUT_BIT', 'I', 'B', 'value ZNX_IO_Out_Bit_Reg; min 1; max 4; pure number; streamable'),
    ('IOOutBitLocked', 'K', 'I', 'imposed access RO; variables IO_OUT = ZNX_IO_OUT_PORT; formula "(IO_OUT = 0xc0093700 ? 0:1) && (IO_OUT = 0xc0093800 ? 0:1) && (IO_OUT = 0xc0093900 ? 0:1) && (IO_OUT = 0xc0093a00 ? 0:1) && (IO_OUT = 0xc0093b00 ? 0:1)"'),
    ('ZNX_INTRPT_TEST_Test', 'C', 'B', 'value ZNX_Intrpt_Test_Test_Reg; command value 1'),
    ('DeviceRegistersBaseAddress', 'I', 'B', 'constant 0x0000000'),
    ('DeviceGenICamBaseAddress', 'I', 'B', 'constant 0x0000600'),
    ('DeviceZarnicBaseAddress', 'I', 'B', 'constant 0x0001000'),
    ('DeviceZarnicTriggerBaseAddress', 'I', 'B', 'constant 0x0002000'),
    ('DeviceCxPBaseAddress', 'I', 'B', 'constant 0x0002200'),
    ('DeviceSerialPortBaseAddress', 'I', 'B', 'constant 0x0002400'),
    ('DataStreamOpen', 'I', 'I', 'value DataStreamOpen_Reg; imposed access RO'),
    ('DevConfigAvailable', 'I', 'I', 'value DevConfigAvailable_Reg; imposed access RO'),
    ('DeviceIsCxp', 'I', 'B', 'value DeviceIsCxp_Reg; imposed access RO'),
    ('DeviceIsCl', 'K', 'B', 'variables P1 = DeviceIsCxp; formula "(P1=0)?1:0"'),
    ('DeviceIsCLProtocol', 'K', 'I', 'implemented DeviceIsCl; variables P1 = DeviceSerialPortIsCLProtocol; formula "(P1=1)?1:0"'),
    ('CLBaudRate9600IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x01)?1:0"'),
    ('CLBaudRate19200IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x02)?1:0"'),
    ('CLBaudRate38400IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x04)?1:0"'),
    ('CLBaudRate57600IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x08)?1:0"'),
    ('CLBaudRate115200IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x10)?1:0"'),
    ('CLBaudRate230400IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x20)?1:0"'),
    ('CLBaudRate460800IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x40)?1:0"'),
    ('CLBaudRate921600IsSupported', 'K', 'I', 'variables SUPPORTED_RATES = DeviceSerialSupportedPortBaudRates; formula "(SUPPORTED_RATES & 0x80)?1:0"'),
    ('DeviceTypeIsAreascan', 'K', 'I', 'variables SCANTYPE = DeviceScanType; formula "(SCANTYPE=1)?1:0"'),
    ('DeviceTypeIsLinescan', 'K', 'I', 'variables SCANTYPE = DeviceScanType; formula "(SCANTYPE=0)?1:0"'),
    ('ZnxLibVersion_AtLeast_08_27', 'K', 'B', 'variables V = ZNX_REV_SW; formula "(V>=0x00082700)?1:0"'),
    ('TLParamsLocked', 'I', 'I S', 'constant 0; imposed access RW'),
]

# Categories: (name, features), Root first.
CATEGORIES = [
    ('Root', ['TLParamsLocked', 'DeviceInformation', 'DeviceControl', 'StreamEnumeration', 'ImageFormatControl', 'TransportLayerControl', 'ZNX_CacheFlush', 'ZNX_BoardInformation', 'ZNX_VersionInformation', 'ZNX_ConfigurationFile', 'ZNX_AcquisitionControl', 'ZNX_BasicCameraSettings', 'ZNX_ImageDataControl', 'ZNX_CameraTriggerControl', 'ZNX_FrameGrabberTriggerControl', 'ZNX_CounterTimer', 'ZNX_IO_IN', 'ZNX_IO_OUT', 'ZNX_Misc', 'DeviceIsCxp']),
    ('DeviceInformation', ['DeviceID', 'DeviceVendorName', 'DeviceModelName', 'DeviceType', 'DeviceDisplayName']),
    ('DeviceControl', ['DeviceScanType']),
    ('StreamEnumeration', ['StreamSelector', 'StreamCount', 'StreamID']),
    ('ImageFormatControl', ['PixelFormat', 'Width', 'WidthMax', 'Height', 'HeightMax', 'OffsetX', 'OffsetY', 'DecimationHorizontal', 'DecimationVertical', 'IncomingPixelFormat', 'IncomingWidth', 'IncomingHeight']),
    ('TransportLayerControl', ['DeviceTapGeometry', 'CoaXPress', 'CameraLink']),
    ('CoaXPress', ['CxpLinkConfiguration', 'CxpLinkConfigurationStatus', 'CxpConnectionSelector', 'CxpErrorCounterSelector', 'CxpConnectionTestErrorCount', 'ZNX_CXP_INFO', 'ZNX_CXP_BITRATE_MODE', 'ZNX_CXP_BITRATE', 'ZNX_CXP_DISCOVERY_MODE', 'ZNX_CXP_DISCOVERY', 'ZNX_CXP_POCXP_MODE']),
    ('CameraLink', ['DeviceSerialPortIsCLProtocol', 'DeviceSerialPortBaudRate', 'DeviceSerialSupportedPortBaudRates', 'ZNX_CL_LVAL_FILTER']),
    ('ZNX_CacheFlush', ['ZNX_CACHE_FLUSH']),
    ('ZNX_BoardInformation', ['ZNX_BOARD_INFO', 'ZNX_PCIE_INFO', 'ZNX_BOARD_PROPERTIES', 'ZNX_STR_DESIGN_FLASH', 'ZNX_SERIAL_NUMBER', 'ZNX_FPGA_CORE_TEMP_SELECTOR', 'ZNX_FPGA_CORE_TEMP']),
    ('ZNX_VersionInformation', ['ZNX_REV_HW_MAJOR', 'ZNX_REV_HW_MINOR', 'ZNX_REV_HW_SUBMINOR', 'ZNX_REV_HW', 'ZNX_REV_SW_MAJOR', 'ZNX_REV_SW_MINOR', 'ZNX_REV_SW_SUBMINOR', 'ZNX_REV_SW', 'ZNX_REV_FW_FLASH', 'ZNX_REV_FW_LIB']),
    ('ZNX_ConfigurationFile', ['ZNX_CONFIG_FILE', 'ZNX_CONFIG_FILE_LOAD', 'ZNX_CONFIG_FILE_SAVE']),
    ('ZNX_AcquisitionControl', ['ZNX_ACQ_BLOCKING', 'ZNX_INTRPT_FIFO_OVERFLOW', 'ZNX_INTRPT_SYNC_LOST', 'ZNX_INTRPT_FRAME_LOST', 'ZNX_ACQ_FIELD_MODE', 'ZNX_DATASTREAM_VALID', 'ZNX_ACQ_BUFFER_MEMSET_MODE']),
    ('ZNX_BasicCameraSettings', ['ZNX_CAM_TYPE', 'ZNX_CAM_FORMAT', 'ZNX_CAM_SRC_COL', 'ZNX_CAM_SRC_DEPTH', 'ZNX_CAM_ACTIVE_XLENGTH', 'ZNX_CAM_ACTIVE_YLENGTH', 'ZNX_CAM_DATA_VALID']),
    ('ZNX_ImageDataControl', ['ZNX_ACQ_XSUB', 'ZNX_ACQ_YSUB', 'ZNX_ROI_SRC_XOFFSET', 'ZNX_ROI_SRC_YOFFSET', 'ZNX_ROI_DST_XOFFSET', 'ZNX_ROI_DST_YOFFSET', 'ZNX_ROI_XLENGTH', 'ZNX_ROI_YLENGTH', 'ZNX_BIT_SHIFT', 'ZNX_BUS_FORMAT', 'ZNX_USR_FORMAT']),
    ('ZNX_CameraTriggerControl', ['ZNX_CAMTRIG_SRC', 'ZNX_SWTRIG', 'ZNX_CAMTRIG_FILTER_NS', 'ZNX_CAMTRIG_ENCODER_MODE', 'ZNX_CAMTRIG_ENCODER_SRC', 'ZNX_CAMTRIG_ENCODER_FILTER_NS', 'ZNX_CAMTRIG_MULTIPLIER', 'ZNX_CAMTRIG_DIVIDER', 'ZNX_CAMTRIG_DELAY_MODE_D1CAM', 'ZNX_CAMTRIG_DELAY_MODE_D2CAM', 'ZNX_CAMTRIG_CXPTRIG_SRC', 'ZNX_CAMTRIG_CXPTRIG_MODE']),
    ('ZNX_FrameGrabberTriggerControl', ['ZNX_FGTRIG_SRC', 'ZNX_FGTRIG_MODE', 'ZNX_FGTRIG_DELAY_MODE', 'ZNX_FGTRIG_FILTER_NS']),
    ('ZNX_CounterTimer', ['ZNX_TIMERA1_PERIOD_NS', 'ZNX_TIMERA1_MODE', 'ZNX_TIMERA1_PULSE_COUNT', 'ZNX_TIMERA1_SWTRIG', 'ZNX_TIMERD1FG_VALUE_NS', 'ZNX_TIMERD1FG_COUNT', 'ZNX_TIMERD1CAM_VALUE_NS', 'ZNX_TIMERD2CAM_VALUE_NS', 'ZNX_TIMERM1_WIDTH_NS', 'ZNX_TIMERM2_WIDTH_NS']),
    ('ZNX_IO_IN', ['ZNX_IO_IN_PORT', 'ZNX_IO_IN_VALUE']),
    ('ZNX_IO_OUT', ['ZNX_IO_OUT_PORT', 'ZNX_IO_OUT_METHOD', 'ZNX_IO_OUT_BIT']),
    ('ZNX_Misc', ['ZNX_Register_Address', 'ZNX_Register_Data', 'ZNX_Register_Data_Array', 'ZNX_Register_Data_Length', 'ZNX_Register_Command', 'ZNX_Handle']),
    ('ZNX_INTRPT_TESTData', ['ZNX_INTRPT_TEST', 'ZNX_INTRPT_TEST_Test']),
]

PFNC = [
    ("Mono8", 0x01080001), ("Mono10", 0x01100003), ("Mono10p", 0x010A0046), ("Mono12", 0x01100005),
    ("Mono12p", 0x010C0047), ("Mono14", 0x01100025), ("Mono14p", 0x010E0048), ("Mono16", 0x01100007),
    ("BayerGR8", 0x01080008), ("BayerGR10", 0x0110000C), ("BayerGR10p", 0x010A0056), ("BayerGR12", 0x01100010),
    ("BayerGR12p", 0x010C0057), ("BayerGR14", 0x01100014), ("BayerGR14p", 0x010E0058), ("BayerGR16", 0x0110002E),
    ("BayerRG8", 0x01080009), ("BayerRG10", 0x0110000D), ("BayerRG10p", 0x010A0058), ("BayerRG12", 0x01100011),
    ("BayerRG12p", 0x010C0059), ("BayerRG14", 0x01100015), ("BayerRG14p", 0x010E0060), ("BayerRG16", 0x0110002F),
    ("BayerGB8", 0x0108000A), ("BayerGB10", 0x0110000E), ("BayerGB10p", 0x010A0054), ("BayerGB12", 0x01100012),
    ("BayerGB12p", 0x010C0055), ("BayerGB14", 0x01100016), ("BayerGB14p", 0x010E0056), ("BayerGB16", 0x01100030),
    ("BayerBG8", 0x0108000B), ("BayerBG10", 0x0110000F), ("BayerBG10p", 0x010A0052), ("BayerBG12", 0x01100013),
    ("BayerBG12p", 0x010C0053), ("BayerBG14", 0x01100017), ("BayerBG14p", 0x010E0054), ("BayerBG16", 0x01100031),
    ("RGB8", 0x02180014), ("RGB10", 0x02300018), ("RGB12", 0x0230001A), ("RGB14", 0x0230005E),
    ("RGB16", 0x02300033), ("BGR8", 0x02180015), ("BGR10", 0x02300019), ("BGR12", 0x0230001B),
    ("BGR14", 0x0230004A), ("BGR16", 0x0230004B), ("RGBa8", 0x02200016), ("RGBa10", 0x0240005F),
    ("RGBa12", 0x02400061), ("RGBa14", 0x02400063), ("RGBa16", 0x02400064), ("YUV422_8", 0x02100032),
]
INCOMING_FIRST = ["Mono8", "Mono10", "Mono12", "Mono14", "Mono10p", "Mono12p", "Mono14p", "Mono16"]

TAPS = [
    ("1X_1Y", 0x10001, "A"), ("1X_1Y_I", 0x12109, "A"), ("1X2_1Y", 0x20001, "AC"), ("2X_1Y", 0x01020001, "AC"),
    ("2XE_1Y", 0x21020001, "AC"), ("2XM_1Y", 0x31020001, "AC"), ("1X_1Y2", 0x10002, "A"), ("1X_2YE", 0x12102, "A"),
    ("1X3_1Y", 0x30001, "AC"), ("3X_1Y", 0x01030001, "AC"), ("1X4_1Y", 0x40001, "AC"), ("4X_1Y", 0x01040001, "AC"),
    ("2X2_1Y", 0x03040001, "AC"), ("2X2E_1Y", 0x23040001, "AC"), ("2X2M_1Y", 0x33040001, "AC"),
    ("1X2_2YE", 0x22102, "AC"), ("1X2_1Y2", 0x20002, "AC"), ("2X_2YE", 0x01022102, "AC"),
    ("2X_1Y2", 0x01020002, "AC"), ("2XE_2YE", 0x21022102, "AC"), ("2XM_2YE", 0x31022102, "AC"),
    ("2XE_1Y2", 0x21020002, "AC"), ("2XM_1Y2", 0x31020002, "AC"), ("1X6_1Y", 0x60001, "AC"),
    ("6X_1Y", 0x01060001, "AC"), ("1X8_1Y", 0x80001, "AC"), ("8X_1Y", 0x01080001, "AC"),
    ("4X2_1Y", 0x03080001, "AC"), ("4X2E_1Y", 0x23080001, "AC"), ("2X2E_2YE", 0x23042102, "AC"),
    ("1X10_1Y", 0xA0001, "AC"), ("10X_1Y", 0x010A0001, "AC"), ("1X", 0x10000, "LC"), ("1X2", 0x20000, "LC"),
    ("2X", 0x01020000, "LC"), ("2XE", 0x21020000, "LC"), ("2XM", 0x31020000, "LC"), ("1X3", 0x30000, "LC"),
    ("3X", 0x01030000, "LC"), ("1X4", 0x40000, "LC"), ("4X", 0x01040000, "LC"), ("2X2", 0x03040000, "LC"),
    ("2X2E", 0x23040000, "LC"), ("2X2M", 0x33040000, "LC"), ("1X6", 0x60000, "LC"), ("6X", 0x01060000, "LC"),
    ("1X8", 0x80000, "LC"), ("8X", 0x01080000, "LC"), ("4X2", 0x03080000, "LC"), ("4X2E", 0x23080000, "LC"),
    ("1X10", 0xA0000, "LC"), ("10X", 0x010A0000, "LC"),
]

ZNX_FORMATS = ["MONO8", "MONO10", "MONO10P", "MONO12", "MONO12P", "MONO14", "MONO14P", "MONO16"]
for _c in ("GR", "RG", "GB", "BG"):
    ZNX_FORMATS += ["BAYER_%s%s" % (_c, d) for d in ("8", "10", "10P", "12", "12P", "14", "14P", "16")]
ZNX_FORMATS += ["RGB8", "RGB10", "RGB12", "RGB14", "RGB16", "BGR8", "BGR10", "BGR12", "BGR14", "BGR16",
                "RGBA8", "RGBA10", "RGBA12", "RGBA14", "RGBA16", "YUV422_8"]
# Packed Bayer formats the core library's header does not name: their low bytes.
PACKED_BAYER = {"BAYER_%s%s" % (c, d): 0x41 + 4 * i + k
                for i, d in enumerate(("10P", "12P", "14P")) for k, c in enumerate(("GR", "RG", "GB", "BG"))}


def _channels(prefix, suffix=""):
    return [prefix + "CHX" + suffix] + [prefix + "CH%d" % n + suffix for n in range(1, 5)]


CAMTRIG_SRC = ["ZNX_CAMTRIG_SRC_NONE", "ZNX_CAMTRIG_SRC_FGTRIGA_CHX", "ZNX_CAMTRIG_SRC_SWTRIG_CHX"]
CAMTRIG_SRC += _channels("ZNX_CAMTRIG_SRC_TIMERA1_")
for _io in ("422IN", "OPTOIN", "TTLIN"):
    for _edge in ("RISE", "FALL"):
        CAMTRIG_SRC += _channels("ZNX_CAMTRIG_SRC_%s_" % _io, "_0_" + _edge)
CAMTRIG_SRC += ["ZNX_CAMTRIG_SRC_ENCODER_CHX"]
ENCODER_SRC = sum((_channels("ZNX_CAMTRIG_SRC_%s_" % io, "_0") for io in ("422IN", "OPTOIN", "TTLIN")), [])
CXPTRIG_SRC = (["ZNX_CAMTRIG_CXPTRIG_NONE"] + _channels("ZNX_CAMTRIG_CXPTRIG_TIMERM1_")
               + _channels("ZNX_CAMTRIG_CXPTRIG_TIMERM2_")
               + ["ZNX_CAMTRIG_CXPTRIG_SW_RISE", "ZNX_CAMTRIG_CXPTRIG_SW_FALL"]
               + _channels("ZNX_CAMTRIG_CXPTRIG_FGTRIGD_"))
FGTRIG_SRC = _channels("ZNX_FGTRIG_SRC_TIMERA1_") + sum(
    (_channels("ZNX_FGTRIG_SRC_%s_" % io, "_0") for io in ("422IN", "OPTOIN", "TTLIN")), [])
IO_IN = sum((_channels("ZNX_IO_%s_" % io) for io in ("422IN", "OPTOIN", "TTLIN")), [])
IO_OUT = sum((_channels("ZNX_IO_%s_" % io) for io in ("422OUT", "OPTOOUT", "TTLOUT", "CCOUT")), [])
IO_METHOD = [("ZNX_IO_METHOD_BIT_SET", 0x01), ("ZNX_IO_METHOD_BIT_CLEAR", 0x02),
             ("ZNX_IO_METHOD_BIT_TIMERMX_POS", 0x04), ("ZNX_IO_METHOD_BIT_FGTRIGD_POS", 0x05),
             ("ZNX_IO_METHOD_BIT_FIFO_WARN_POS", 0x06), ("ZNX_IO_METHOD_BIT_TIMERMX_NEG", 0x08),
             ("ZNX_IO_METHOD_BIT_FGTRIGD_NEG", 0x09), ("ZNX_IO_METHOD_BIT_FIFO_WARN_NEG", 0x0A)]
_code = 0x10
for _src in ("TIMERM1", "TIMERM2", "FGTRIGD"):
    for _ch in ["CHX"] + ["CH%d" % n for n in range(1, 5)]:
        for _pol in ("POS", "NEG"):
            IO_METHOD.append(("ZNX_IO_METHOD_BIT_%s_%s_%s" % (_src, _pol, _ch), _code))
            _code += 1
LINK_SPEEDS = [("CXP1", 1), ("CXP2", 2), ("CXP3", 3), ("CXP5", 5), ("CXP6", 6), ("CXP10", 0x10), ("CXP12", 0x12)]
LINKS = [("%s_X%d" % (s, n), code * 16 + n) for n in (1, 2, 4) for s, code in LINK_SPEEDS]
CXP_RATES = [("CXP1", 0xC0091002), ("CXP2", 0xC0091003), ("CXP3", 0xC0091004), ("CXP5", 0xC0091005),
             ("CXP6", 0xC0091006), ("CXP10", 0xC0091007), ("CXP12", 0xC0091008)]
CXP_DISCOVERY = [("CXP_DISCOVERY_1X", 0xC0091202), ("CXP_DISCOVERY_2X", 0xC0091203),
                 ("CXP_DISCOVERY_4X", 0xC0091204)]
BAUDS = [9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600]


def core_values():
    values = {}
    with open(IDS) as f:
        for line in f:
            m = re.match(r"#define\s+(ZNX_\w+)\s+(0x[0-9A-Fa-f]+)u?\b", line)
            if m:
                values[m.group(1)] = int(m.group(2), 16)
    return values


def enumerations(core):
    """Every enumeration's entries: (entry, value, {condition element: node})."""
    def named(names):
        return [(n, core[n], {}) for n in names]

    def formats(kind, group, other_names):
        out = []
        for f in ZNX_FORMATS:
            name = "ZNX_%s_FORMAT_%s" % (kind, f)
            out.append((name, core.get(name, group | PACKED_BAYER.get(f, 0)), {}))
            if name not in core and f not in PACKED_BAYER:
                raise KeyError(name)
        # Then every other value of the group that the core library names, under its first name of
        # the given prefixes: the grabber may hold any of them (a packed Bayer format sets a Bayer
        # destination format), and a reader of the feature must find an entry for what it holds.
        taken = {value for _, value, _ in out}
        extra = {}
        for prefix in ("ZNX_%s_FORMAT_" % kind, other_names):
            for name, value in core.items():
                if name.startswith(prefix) and group < value <= group | 0xFF and value not in taken:
                    extra.setdefault(value, name)
        return out + [(extra[value], value, {}) for value in sorted(extra)]

    pfnc = dict(PFNC)
    incoming = INCOMING_FIRST + [n for n, _ in PFNC if n not in INCOMING_FIRST and not n.startswith("BGR")]
    tap = []
    for name, value, marks in TAPS:
        cond = {}
        if "A" in marks:
            cond["pIsImplemented"] = "DeviceTypeIsAreascan"
        if "L" in marks:
            cond["pIsImplemented"] = "DeviceTypeIsLinescan"
        if "C" in marks:
            cond["pIsAvailable"] = "DeviceIsCl"
        tap.append(("Geometry_" + name, value, cond))
    io_out = [(n, core[n], {"pIsImplemented": "DeviceIsCl"} if "CCOUT" in n else {}) for n in IO_OUT]
    fg_delay = [(n, core[n], {"pIsImplemented": "DeviceIsCl"} if n == "ZNX_FGTRIG_DELAY_LINE" else {})
                for n in ("ZNX_FGTRIG_DELAY_NONE", "ZNX_FGTRIG_DELAY_LINE", "ZNX_FGTRIG_DELAY_TIME",
                          "ZNX_FGTRIG_DELAY_TIMERM1_CHX", "ZNX_FGTRIG_DELAY_TIMERM1_CH1",
                          "ZNX_FGTRIG_DELAY_TIMERM1_CH2", "ZNX_FGTRIG_DELAY_TIMERM1_CH3",
                          "ZNX_FGTRIG_DELAY_TIMERM1_CH4")]
    subs = named(["ZNX_ACQ_X1", "ZNX_ACQ_X2", "ZNX_ACQ_X4", "ZNX_ACQ_X8"])
    delay = named(["ZNX_CAMTRIG_DELAY_NONE", "ZNX_CAMTRIG_DELAY_TIME"])
    return {
        "DeviceType": [("CameraLink", 2, {}), ("CoaXPress", 1, {})],
        "DeviceScanType": [("Linescan", 0, {}), ("Areascan", 1, {})],
        "PixelFormat": [(n, v, {}) for n, v in PFNC],
        "IncomingPixelFormat": [(n, pfnc[n], {}) for n in incoming],
        "DeviceTapGeometry": tap,
        "CxpLinkConfiguration": [("Auto", 2, {})] + [(n, v, {}) for n, v in LINKS],
        "CxpLinkConfigurationStatus": [("None", 0, {})] + [(n, v, {}) for n, v in LINKS],
        "CxpErrorCounterSelector": [("StreamDataPacketCrc", 2, {})],
        "ZNX_CXP_BITRATE_MODE": [("AUTO", 0xC0091001, {})] + [(n, v, {}) for n, v in CXP_RATES],
        "ZNX_CXP_BITRATE": [("UNKNOWN", 0xC0090201, {})] + [(n, v, {}) for n, v in CXP_RATES],
        "ZNX_CXP_DISCOVERY_MODE": [("CXP_DISCOVERY_AUTO", 0xC0091201, {})] + [(n, v, {}) for n, v in CXP_DISCOVERY],
        "ZNX_CXP_DISCOVERY": [("CXP_DISCOVERY_UNKNOWN", 0xC0090401, {})] + [(n, v, {}) for n, v in CXP_DISCOVERY],
        "ZNX_CXP_POCXP_MODE": [("CXP_POCXP_AUTO", 0xC0091101, {}), ("CXP_POCXP_OFF", 0xC0091102, {}),
                               ("CXP_POCXP_TRIP_RESET", 0xC0091103, {}), ("CXP_POCXP_FORCEON", 0xC0091104, {})],
        "DeviceSerialPortBaudRate": [("Baud%d" % b, b, {"pIsAvailable": "CLBaudRate%dIsSupported" % b})
                                     for b in BAUDS],
        "ZNX_ACQ_XSUB": subs,
        "ZNX_ACQ_YSUB": subs,
        "ZNX_BUS_FORMAT": formats("BUS", 0xC0022600, "ZNX_DST_FORMAT_"),
        "ZNX_USR_FORMAT": formats("USR", 0xC0029E00, "ZNX_USER_FORMAT_"),
        "ZNX_ACQ_FIELD_MODE": named(["ZNX_ACQ_FRAME_12", "ZNX_ACQ_FRAME_21", "ZNX_ACQ_FIELD_12", "ZNX_ACQ_FIELD_21",
                                     "ZNX_ACQ_FIELD_1", "ZNX_ACQ_FIELD_2", "ZNX_ACQ_FIELD_NEXT",
                                     "ZNX_ACQ_LINE_DOUBLE_12", "ZNX_ACQ_LINE_DOUBLE_21",
                                     "ZNX_ACQ_LINE_DOUBLE_NEXT", "ZNX_ACQ_LINE_DOUBLE_1",
                                     "ZNX_ACQ_LINE_DOUBLE_2"]),
        "ZNX_DATASTREAM_VALID": named(["ZNX_DATASTREAM_ALWAYS", "ZNX_DATASTREAM_LINE_ONLY",
                                       "ZNX_DATASTREAM_FRAME_ONLY", "ZNX_DATASTREAM_FRAME_AND_LINE"]),
        "ZNX_ACQ_BUFFER_MEMSET_MODE": named(["ZNX_ACQ_BUFFER_MEMSET_NONE", "ZNX_ACQ_BUFFER_MEMSET_START",
                                             "ZNX_ACQ_BUFFER_MEMSET_ALWAYS"]),
        "ZNX_CAM_TYPE": named(["ZNX_CAM_LINESCAN_ROI", "ZNX_CAM_LINESCAN_NO_ROI", "ZNX_CAM_AREASCAN_ROI",
                               "ZNX_CAM_AREASCAN_NO_ROI"]),
        "ZNX_CAM_FORMAT": named(["ZNX_CAM_NON_INTERLACED", "ZNX_CAM_INTERLACED"]),
        "ZNX_CAM_SRC_COL": [("ZNX_CAM_SRC_MONO", 1, {}), ("ZNX_CAM_SRC_RGB", 3, {})]
        + named(["ZNX_CAM_SRC_RGBA", "ZNX_CAM_SRC_BAY_RGGB", "ZNX_CAM_SRC_BAY_GRBG", "ZNX_CAM_SRC_BAY_GBRG",
                 "ZNX_CAM_SRC_BAY_BGGR", "ZNX_CAM_SRC_YUV"]),
        "ZNX_CAMTRIG_SRC": named(CAMTRIG_SRC),
        "ZNX_CAMTRIG_ENCODER_MODE": named(["ZNX_CAMTRIG_ENCODER_MODE%d" % n for n in range(1, 6)]),
        "ZNX_CAMTRIG_ENCODER_SRC": named(ENCODER_SRC),
        "ZNX_CAMTRIG_DELAY_MODE_D1CAM": delay,
        "ZNX_CAMTRIG_DELAY_MODE_D2CAM": delay,
        "ZNX_CAMTRIG_CXPTRIG_SRC": named(CXPTRIG_SRC),
        "ZNX_CAMTRIG_CXPTRIG_MODE": named(["ZNX_CAMTRIG_CXPTRIG_RISEFALL", "ZNX_CAMTRIG_CXPTRIG_RISEFALL_INV",
                                           "ZNX_CAMTRIG_CXPTRIG_RISE", "ZNX_CAMTRIG_CXPTRIG_RISE_INV",
                                           "ZNX_CAMTRIG_CXPTRIG_FALL", "ZNX_CAMTRIG_CXPTRIG_FALL_INV"]),
        "ZNX_FGTRIG_SRC": named(FGTRIG_SRC),
        "ZNX_FGTRIG_MODE": named(["ZNX_FGTRIG_FREERUN", "ZNX_FGTRIG_FIRST_POS_EDGE", "ZNX_FGTRIG_FIRST_NEG_EDGE",
                                  "ZNX_FGTRIG_EACH_POS_EDGE", "ZNX_FGTRIG_EACH_NEG_EDGE",
                                  "ZNX_FGTRIG_FIRST_POS_LEVEL", "ZNX_FGTRIG_FIRST_NEG_LEVEL",
                                  "ZNX_FGTRIG_EACH_POS_LEVEL", "ZNX_FGTRIG_EACH_NEG_LEVEL",
                                  "ZNX_FGTRIG_GATED_POS_LEVEL", "ZNX_FGTRIG_GATED_NEG_LEVEL"]),
        "ZNX_FGTRIG_DELAY_MODE": fg_delay,
        "ZNX_TIMERA1_MODE": named(["ZNX_TIMERA1_MODE_RUN", "ZNX_TIMERA1_MODE_N_PULSES"]),
        "ZNX_IO_IN_PORT": [(n, 0xC0091500 + 0x100 * i, {}) for i, n in enumerate(IO_IN)],
        "ZNX_IO_OUT_PORT": [(n, 0xC0092400 + 0x100 * i, c) for i, (n, _, c) in enumerate(io_out)],
        "ZNX_IO_OUT_METHOD": [(n, code << 24, {}) for n, code in IO_METHOD],
    }

# Texts of the standard features, in the manner of the GenICam feature naming convention; other
# nodes get texts made from their names and kinds.
TEXTS = {
    "DeviceID": ("Interface-wide unique identifier of this device.",
                 "Identifier of the device, unique within the interface that lists it."),
    "DeviceVendorName": ("Name of the device vendor.", "Name of the maker of the camera behind this device."),
    "DeviceModelName": ("Name of the device model.", "Model name of the camera behind this device."),
    "DeviceType": ("Transport layer type of the device.", "Technology through which the device is reached."),
    "DeviceDisplayName": ("User readable name of the device.", "Name of the device as a user interface shows it."),
    "DeviceScanType": ("Scan type of the sensor.", "Whether the camera is a line-scan or an area-scan camera."),
    "StreamSelector": ("Selects the stream channel.", "Index of the data stream whose identifier StreamID shows."),
    "StreamCount": ("Number of data streams of the device.", "Number of data streams this device offers."),
    "StreamID": ("Identifier of the selected stream.", "Identifier of the data stream chosen by StreamSelector."),
    "PixelFormat": ("Format of the pixels delivered to the host.",
                    "Format of the pixels that the frame grabber writes into the buffers."),
    "Width": ("Width of the image delivered, in pixels.", "Width of the image written into each buffer."),
    "WidthMax": ("Maximum width of the image, in pixels.", "Largest width allowed with the current decimation."),
    "Height": ("Height of the image delivered, in lines.", "Height of the image written into each buffer."),
    "HeightMax": ("Maximum height of the image, in lines.", "Largest height allowed with the current decimation."),
    "OffsetX": ("Horizontal offset of the region of interest.",
                "Horizontal offset from the camera's first pixel to the first pixel delivered."),
    "OffsetY": ("Vertical offset of the region of interest.",
                "Vertical offset from the camera's first line to the first line delivered."),
    "DecimationHorizontal": ("Horizontal decimation factor.", "Number of camera pixels combined into one pixel."),
    "DecimationVertical": ("Vertical decimation factor.", "Number of camera lines combined into one line."),
    "IncomingPixelFormat": ("Format of the pixels the camera sends.",
                            "Pixel format in which the camera sends its image to the frame grabber."),
    "IncomingWidth": ("Width of the image the camera sends.", "Active width of the camera's image, in pixels."),
    "IncomingHeight": ("Height of the image the camera sends.", "Active height of the camera's image, in lines."),
    "DeviceTapGeometry": ("Tap geometry of the camera.",
                          "Geometry of the taps through which a Camera Link camera sends its image."),
    "CxpLinkConfiguration": ("Link configuration of the CoaXPress connection.",
                             "Bit rate and number of connections used with the CoaXPress camera."),
    "CxpLinkConfigurationStatus": ("Link configuration in use.",
                                   "Bit rate and number of connections found on the CoaXPress link."),
    "DeviceSerialPortBaudRate": ("Baud rate of the camera's serial port.",
                                 "Rate at which the Camera Link serial port talks to the camera."),
    "TLParamsLocked": ("Locks the transport layer parameters.",
                       "Set while an acquisition runs: the parameters that shape the stream are locked."),
}
VISIBILITY = {"B": "Beginner", "E": "Expert", "G": "Guru", "I": "Invisible"}
CONDITION = {"S": ("pIsAvailable", "DataStreamOpen"), "C": ("pIsAvailable", "DevConfigAvailable"),
             "P": ("pIsAvailable", "DeviceIsCLProtocol"), "X": ("pIsImplemented", "DeviceIsCxp"),
             "L": ("pIsImplemented", "DeviceIsCl"), "T": ("pIsLocked", "TLParamsLocked")}
DEPRECATED = {"ZNX_CXP_BITRATE_MODE", "ZNX_CXP_BITRATE", "ZNX_CXP_DISCOVERY_MODE", "ZNX_CXP_DISCOVERY",
              "ZNX_INTRPT_FIFO_OVERFLOW", "ZNX_INTRPT_SYNC_LOST", "ZNX_INTRPT_FRAME_LOST", "ZNX_EXPOSE"}
BASES = [(0x2400, "DeviceSerialPortBaseAddress"), (0x2200, "DeviceCxPBaseAddress"),
         (0x2000, "DeviceZarnicTriggerBaseAddress"), (0x1000, "DeviceZarnicBaseAddress"),
         (0x0600, "DeviceGenICamBaseAddress"), (0x0000, "DeviceRegistersBaseAddress")]


def display_name(name):
    if name.startswith("ZNX_"):
        words = name[4:].replace("_Reg", "").replace("_reg", "").split("_")
        return " ".join(w if w.isupper() or w.isdigit() else w.capitalize() for w in words if w)
    name = name.replace("_Reg", "")
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", " ", name).replace("_", " ")


def texts(name, kind):
    if name in TEXTS:
        return TEXTS[name]
    label = display_name(name)
    what = {"IntReg": "Register", "StringReg": "Text register", "Register": "Data register",
            "Integer": "Integer feature", "Enumeration": "Selection", "Command": "Command",
            "Boolean": "Switch", "IntSwissKnife": "Computed value", "String": "Text feature",
            "Category": "Category"}[kind]
    return ("%s: %s." % (what, label), "%s %s of the Varnholt frame grabber's device module." % (what, label))


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


class Writer:
    def __init__(self):
        self.lines = []

    def node(self, kind, name, body, namespace=None, visibility=None, deprecated=False):
        ns = ' NameSpace="Standard"' if namespace else ""
        self.lines.append('  <%s Name="%s"%s>' % (kind, name, ns))
        tip, desc = texts(name, kind)
        self.lines.append("    <ToolTip>%s</ToolTip>" % esc(tip))
        self.lines.append("    <Description>%s</Description>" % esc(desc))
        self.lines.append("    <DisplayName>%s</DisplayName>" % esc(display_name(name)))
        if visibility:
            self.lines.append("    <Visibility>%s</Visibility>" % visibility)
        if deprecated:
            self.lines.append("    <IsDeprecated>Yes</IsDeprecated>")
        for element in body:
            self.lines.append("    " + element)
        self.lines.append("  </%s>" % kind)
        self.lines.append("")


def parse_props(text):
    props = {}
    parts, depth, cur = [], False, ""
    for ch in text:  # split on ';' outside the quoted formula
        if ch == '"':
            depth = not depth
        if ch == ";" and not depth:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    parts.append(cur.strip())
    for p in parts:
        for key in ("value", "min", "max", "imposed access", "selects", "invalidated by", "implemented",
                    "locked", "command value", "variables", "formula", "constant"):
            if p.startswith(key + " "):
                props[key] = p[len(key) + 1:].strip()
                break
        else:
            if p == "pure number":
                props["pure"] = True
            elif p == "streamable":
                props["streamable"] = True
            elif p.startswith("on "):
                on, off = re.match(r"on (\d+) off (\d+)", p).groups()
                props["on"], props["off"] = on, off
            elif p.endswith("entries"):
                props["entries"] = int(p.split()[0])
            elif p:
                raise ValueError(p)
    return props


def number_or_node(element, value):
    if re.match(r"^-?(0x[0-9A-Fa-f]+|\d+)$", value):
        return "<%s>%s</%s>" % (element, value, element)
    return "<p%s>%s</p%s>" % (element, value, element)


def register_nodes(w):
    for addr_text, node, size, desc_access, _port, _kind, conds, _feats in REGISTERS:
        if node == "(none)":
            continue
        address = int(addr_text, 16)
        base_addr, base = next((a, n) for a, n in BASES if address >= a)
        if address >= 0x2500:
            base_addr, base = 0, "DeviceRegistersBaseAddress"
        conditions = [c.strip() for c in conds.split(",") if c.strip()]
        body = []
        for key, cond_node in (CONDITION[c] for c in ("X", "L") if c in conditions):
            body.append("<%s>%s</%s>" % (key, cond_node, key))
        for key, cond_node in (CONDITION[c] for c in ("S", "C", "P") if c in conditions):
            body.append("<%s>%s</%s>" % (key, cond_node, key))
        locked = [c for c in conditions if c == "T" or c.startswith("locked by ")]
        for c in locked:
            body.append("<pIsLocked>%s</pIsLocked>" % ("TLParamsLocked" if c == "T" else c[len("locked by "):]))
        body.append("<Address>0x%X</Address>" % (address - base_addr))
        body.append("<pAddress>%s</pAddress>" % base)
        if size.endswith("text"):
            kind, length = "StringReg", int(size.split()[0])
        elif size.startswith("given by"):
            kind, length = "Register", None
        else:
            kind, length = "IntReg", int(size)
        if length is None:
            body.append("<pLength>ZNX_Register_Data_Length_Reg</pLength>")
        else:
            body.append("<Length>%d</Length>" % length)
        body.append("<AccessMode>%s</AccessMode>" % desc_access)
        body.append("<pPort>DevicePort</pPort>")
        if "nc" in conditions:
            body.append("<Cachable>NoCache</Cachable>")
        if kind == "IntReg":
            body.append("<Sign>%s</Sign>" % ("Signed" if "signed" in conditions else "Unsigned"))
            body.append("<Endianess>LittleEndian</Endianess>")
            if node.startswith("ZNX_REV_"):
                body.append("<Representation>HexNumber</Representation>")
        visibility = "Invisible" if _feats else "Guru"
        w.node(kind, node, body, visibility=visibility)


def feature_nodes(w, enums):
    for name, kind, vis, text in FEATURES:
        props = parse_props(text)
        flags = vis.split()
        visibility = VISIBILITY[flags[0]]
        standard = "S" in flags[1:]
        body = []
        if "implemented" in props:
            body.append("<pIsImplemented>%s</pIsImplemented>" % props["implemented"])
        if "locked" in props:
            body.append("<pIsLocked>%s</pIsLocked>" % props["locked"])
        if "imposed access" in props:
            body.append("<ImposedAccessMode>%s</ImposedAccessMode>" % props["imposed access"])
        if "invalidated by" in props:
            for node in props["invalidated by"].split(","):
                body.append("<pInvalidator>%s</pInvalidator>" % node.strip())
        if props.get("streamable"):
            body.append("<Streamable>Yes</Streamable>")
        element = {"S": "String", "E": "Enumeration", "I": "Integer", "C": "Command", "B": "Boolean",
                   "K": "IntSwissKnife"}[kind]
        if element == "Enumeration":
            entries = enums[name]
            assert len(entries) == props["entries"], name
            for entry, value, cond in entries:
                body.append('<EnumEntry Name="%s">' % entry)
                tip = "%s: %s." % (display_name(name), entry)
                body.append("  <ToolTip>%s</ToolTip>" % esc(tip))
                body.append("  <Description>%s</Description>" % esc(tip))
                body.append("  <DisplayName>%s</DisplayName>" % esc(entry))
                for key in ("pIsImplemented", "pIsAvailable"):
                    if key in cond:
                        body.append("  <%s>%s</%s>" % (key, cond[key], key))
                body.append("  <Value>0x%X</Value>" % value if value > 0xFFFF else "  <Value>%d</Value>" % value)
                body.append("</EnumEntry>")
            body.append("<pValue>%s</pValue>" % props["value"])
        elif element == "IntSwissKnife":
            for pair in props["variables"].split(","):
                var, node = (s.strip() for s in pair.split("="))
                body.append('<pVariable Name="%s">%s</pVariable>' % (var, node))
            body.append("<Formula>%s</Formula>" % esc(props["formula"].strip('"')))
        elif element == "Integer" and "constant" in props:
            body.append("<Value>%s</Value>" % props["constant"])
        else:
            body.append("<pValue>%s</pValue>" % props["value"])
        if element == "Integer":
            if "min" in props:
                body.append(number_or_node("Min", props["min"]))
            if "max" in props:
                body.append(number_or_node("Max", props["max"]))
            if props.get("pure"):
                body.append("<Representation>PureNumber</Representation>")
        if element == "Command":
            body.append("<CommandValue>%s</CommandValue>" % props["command value"])
        if element == "Boolean":
            body.append("<OnValue>%s</OnValue>" % props["on"])
            body.append("<OffValue>%s</OffValue>" % props["off"])
        if "selects" in props:
            for node in props["selects"].split(","):
                body.append("<pSelected>%s</pSelected>" % node.strip())
        w.node(element, name, body, namespace=standard, visibility=visibility, deprecated=name in DEPRECATED)


def category_nodes(w):
    for name, features in CATEGORIES:
        body = ["<pFeature>%s</pFeature>" % f for f in features]
        w.node("Category", name, body, namespace=name in ("Root", "DeviceInformation", "DeviceControl",
                                                          "ImageFormatControl", "TransportLayerControl",
                                                          "StreamEnumeration", "CoaXPress", "CameraLink"),
               visibility="Beginner")


HEADER = """\ufeff<?xml version="1.0" encoding="utf-8"?>
<!-- Written by make_device_xml.py. Whenever this description changes, change its version here
     (MajorVersion, MinorVersion, SubMinorVersion) and in the producer's URL information together. -->
<RegisterDescription
  ModelName="TL_Varnholt_Device"
  VendorName="Varnholt"
  ToolTip="Varnholt GenTL Producer"
  StandardNameSpace="None"
  SchemaMajorVersion="1"
  SchemaMinorVersion="1"
  SchemaSubMinorVersion="0"
  MajorVersion="2"
  MinorVersion="5"
  SubMinorVersion="10"
  ProductGuid="5d0c7f3e-2b61-4a8e-9c47-e1f0a6b3d912"
  VersionGuid="c4e2a917-8f3d-4b06-a5e1-7d29b8f06c44"
  xmlns="http://www.genicam.org/GenApi/Version_1_1"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">

"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "VarnholtTLDevice.xml")
    w = Writer()
    category_nodes(w)
    register_nodes(w)
    feature_nodes(w, enumerations(core_values()))
    w.lines.append('  <Port Name="DevicePort">')
    w.lines.append("    <ToolTip>Port of the device module.</ToolTip>")
    w.lines.append("    <Description>The device module's register space.</Description>")
    w.lines.append("    <DisplayName>Device Port</DisplayName>")
    w.lines.append("  </Port>")
    w.lines.append("")
    w.lines.append("</RegisterDescription>")
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(HEADER + "\n".join(w.lines) + "\n")


if __name__ == "__main__":
    main()
