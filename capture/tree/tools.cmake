# Event managers and the event table (impl/Events); the I/O editor with its three layouts (IoEditor).
foreach(source
    impl/Events/EventController.cpp
    impl/Events/EventManager.cpp
    impl/Events/EventManagerBase.h
    impl/Events/EventModel.cpp
    impl/Events/EventModelDelegate.cpp
    impl/Events/EventNotificationManager.cpp
    impl/Events/EventTableView.cpp
    impl/Events/EventText.cpp
    IoEditor/InPinController.cpp
    IoEditor/InPinModel.cpp
    IoEditor/InPinView.cpp
    IoEditor/IoKinds.cpp
    IoEditor/OutPinController.cpp
    IoEditor/OutPinModel.cpp
    IoEditor/OutPinView.cpp
    IoEditor/StrixonIoController.cpp
    IoEditor/StrixonIoModel.cpp
    IoEditor/StrixonIoRelativeGroups.cpp
    IoEditor/StrixonIoView.cpp
    IoEditor/StrixonIoViewInsOutsSameTab.cpp
    IoEditor/StrixonIoViewInsTabOutsTab.cpp
    IoEditor/StrixonIoViewRelativeGrid.cpp
    IoEditor/StrixonIoViewRelativeVertical.cpp
    IoEditor/StrixonIoWidget.cpp)
  list(APPEND tree_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND tree_libs consumer)
