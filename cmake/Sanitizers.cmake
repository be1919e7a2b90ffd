# AddressSanitizer with UndefinedBehaviorSanitizer, or ThreadSanitizer, over everything built in
# this tree.
if(VELMOR_SANITIZE AND VELMOR_SANITIZE_THREAD)
  message(FATAL_ERROR "VELMOR_SANITIZE and VELMOR_SANITIZE_THREAD cannot be combined")
endif()
if(VELMOR_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets learn from the coverage of the code they drive, so the code under them is
# instrumented for it too (the targets themselves link the fuzzer's main).
if(VELMOR_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
