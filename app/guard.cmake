# The desktop pieces that do not need the main window yet, with their tests.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
find_package(GTest REQUIRED)

add_library(quelda_desktop STATIC
  ${CMAKE_SOURCE_DIR}/app/InstanceGuard.cpp
  ${CMAKE_SOURCE_DIR}/app/ClipboardTools.cpp
  ${CMAKE_SOURCE_DIR}/app/RunDialog.cpp
  ${CMAKE_SOURCE_DIR}/app/ToolsMenu.cpp)
set_target_properties(quelda_desktop PROPERTIES AUTOMOC ON)
target_include_directories(quelda_desktop PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quelda_desktop PUBLIC quelda_tools Qt6::Widgets Qt6::Network PRIVATE quelda_warnings)

add_executable(guard_helper ${CMAKE_SOURCE_DIR}/tests/app/helpers/GuardHelper.cpp)
target_link_libraries(guard_helper PRIVATE quelda_desktop quelda_warnings)

file(GLOB DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/*.cpp)
quelda_gtest(app_tests SOURCES ${DESKTOP_TEST_SOURCES} LIBS quelda_desktop)
add_dependencies(app_tests guard_helper)
