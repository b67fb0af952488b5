# fake_compositor: the in-process Wayland compositor of the Linux layer's
# tests and the display fuzzer, on libwayland-server. The protocols' interface
# tables come from velkor_platform, which holds the client side.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
set(velkor_server_headers)
foreach(protocol IN LISTS VELKOR_WAYLAND_PROTOCOLS)
  get_filename_component(base ${protocol} NAME_WE)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${base}-server-protocol.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${WAYLAND_SCANNER} server-header ${protocol} ${header}
    DEPENDS ${protocol} VERBATIM)
  list(APPEND velkor_server_headers ${header})
endforeach()
find_package(Threads REQUIRED)
add_library(fake_compositor STATIC support/FakeCompositor.cpp ${velkor_server_headers})
target_include_directories(fake_compositor PRIVATE ${CMAKE_CURRENT_BINARY_DIR}
  PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fake_compositor PUBLIC PkgConfig::WAYLAND_SERVER Threads::Threads
  velkor_platform)
