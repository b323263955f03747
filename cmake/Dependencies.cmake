# Which folder library needs which outside library. Interface libraries (a
# folder with no sources yet) take their links as INTERFACE.
function(tarnwick_link name)
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

tarnwick_link(tarnwick_platform tarnwick_version Threads::Threads ICU::uc)
tarnwick_link(tarnwick_local tarnwick_model tarnwick_platform OpenSSL::Crypto LibXml2::LibXml2)
tarnwick_link(tarnwick_http tarnwick_local tarnwick_platform CURL::libcurl ZLIB::ZLIB OpenSSL::SSL)
tarnwick_link(tarnwick_model tarnwick_platform)
tarnwick_link(tarnwick_protocol tarnwick_http tarnwick_model tarnwick_local LibXml2::LibXml2)
tarnwick_link(tarnwick_engine tarnwick_protocol)
tarnwick_link(tarnwick_storage tarnwick_engine tarnwick_app)
tarnwick_link(tarnwick_app tarnwick_storage)
